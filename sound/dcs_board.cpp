// The board around the DSP: ROM image and boot, the data and program memory
// maps, the command latches, the reset line and the control registers.
#include <cstring>

#include "gamedata/paths.h"
#include "sound/dcs_inline.h"

namespace {
// Keeps the ROM image and turns host commands, reset levels and control-register accesses into
// changes of the DSP state. load_roms fills rom_ but starts nothing; power_on, reset_w or a
// control write then boots program memory from it. While rom_ is empty nothing boots, and commands
// are merely counted. Where both run, core_reset comes before dcs_reset.
constexpr size_t kRomImage = 16u << 20;
constexpr size_t kRomFile = 524288;
}  // namespace

bool Dcs::load_roms(const std::vector<std::string>& paths, std::string* err) {
    std::vector<uint8_t> image(kRomImage, 0xFF);
    std::vector<uint8_t> buf(kRomFile);
    for (size_t i = 0; i < paths.size() && i < 8; i++) {
        FILE* f = fopen_u(path_from_utf8(paths[i]), "rb");
        if (!f) {
            if (err) *err = "no se pudo abrir " + paths[i];
            // A failure also drops the image loaded earlier, leaving the board in its no-ROM
            // behaviour.
            rom_.clear();
            return false;
        }
        size_t got = std::fread(buf.data(), 1, kRomFile, f);
        std::fclose(f);
        if (got < kRomFile) {
            if (err) *err = paths[i] + ": tamaño incorrecto (se esperan 512 KB)";
            rom_.clear();
            return false;
        }
        // Each file owns a 2 MB slot and fills the even bytes of its first half; the rest stays
        // 0xFF. Byte 3 of the second file lands at 0x200006.
        uint8_t* dst = image.data() + i * 0x200000;
        for (size_t k = 0; k < kRomFile; k++) dst[2 * k] = buf[k];
    }
    rom_ = std::move(image);
    return true;
}

void Dcs::boot() {
    if (rom_.empty()) return;
    // Bank numbers have 11 bits and a page spans 8192 image bytes, so even bank 0x7FF ends exactly
    // at the 16 MB image's end. Bank 3 starts at 0x6000.
    const uint8_t* page = rom_.data() + 2 * size_t(state.data_bank & 0x7FF) * 4096;
    auto byte = [&](uint32_t k) { return uint32_t(page[2 * k]); };
    // The page's fourth byte gives the length in units of eight words: 0 means 8, 127 means 1024,
    // and larger values are capped to fit program memory.
    uint32_t n = (byte(3) + 1) * 8;
    if (n > 1024) n = 1024;
    for (uint32_t i = 0; i < n; i++)
        state.pram[i] = (byte(4 * i) << 16) | (byte(4 * i + 1) << 8) | byte(4 * i + 2);
}

void Dcs::dcs_reset() {
    state.ab_ireg = state.ab_len = state.ab_mod = 0;
    state.irq_line[kIrq0] = state.irq_line[kIrq1] = state.irq_line[kIrq2] = 0;
    std::memset(state.ctrl, 0, sizeof state.ctrl);
    // Must precede boot(), which reads its page from this bank.
    state.data_bank = 0;
    state.latch_ctl |= 0x0C00;
    boot();
    state.timer_on = 0;
    state.tscale = 1;
    state.next_timer = kDcsNever;
    state.next_pump = kDcsNever;
    state.pump_step = 0;
}

void Dcs::power_on() {
    uint32_t commands = state.commands;
    std::memset(&state, 0, sizeof state);
    state.commands = commands;
    // After the memset a zero here would count as an event already due.
    state.next_timer = state.next_pump = kDcsNever;
    state.tscale = 1;
    drop_samples();
    forget_idle_candidate();
    if (!rom_.empty()) {
        core_reset();
        dcs_reset();
    }
}

void Dcs::data_w(uint16_t command) {
    state.commands++;
    if (rom_.empty()) return;
    // Only a rising line latches a request; a further command while the line is high just replaces
    // in_latch.
    if (!state.irq_line[kIrq2]) state.irq_latch[kIrq2] = 1;
    state.irq_line[kIrq2] = 1;
    state.latch_ctl &= ~0x0800;
    state.in_latch = command;
}

uint16_t Dcs::control_r() const {
    if (rom_.empty()) return status_high ? 0x0800 : 0;
    return state.latch_ctl;
}

void Dcs::reset_w(uint32_t level) {
    if (rom_.empty()) {
        state.in_reset = level == 0;
        return;
    }
    if (level) {
        state.in_reset = 0;
    } else {
        // The reset work happens on entering reset, so releasing it only clears the flag.
        core_reset();
        dcs_reset();
        state.in_reset = 1;
    }
}

uint16_t Dcs::ctrl_read(uint32_t index) {
    switch (index) {
        case 0:
            return 0xFFFF;
        case 5: {
            // Bits set in register 6 come from register 5, the others from toggle, whose bits 1
            // and 2 flip after each read. With register 6 and toggle at 0, successive reads give
            // 0, 6, 0.
            uint16_t v = uint16_t((state.ctrl[5] & state.ctrl[6]) | (state.toggle & ~state.ctrl[6]));
            state.toggle ^= 6;
            return v;
        }
        case 28:
            // The read shows the running count but leaves the timer's schedule
            // (start, count base, expiries) as it is.
            if (state.timer_on) state.ctrl[28] = uint16_t(timer_count_now());
            return state.ctrl[28];
        default:
            return state.ctrl[index];
    }
}

void Dcs::ctrl_write(uint32_t index, uint16_t v) {
    state.ctrl[index] = v;
    switch (index) {
        case 15:
            if (!(v & 2)) pump_stop();
            break;
        case 27: {
            uint32_t scale = (v & 0xFFu) + 1;
            if (scale == state.tscale) break;
            // Brings the count up to date under the old scale before the new one applies.
            update_timer_count();
            state.tscale = scale;
            if (state.timer_on) timer_restart();
            break;
        }
        case 28:
            state.tcount = v;
            if (state.timer_on) timer_restart();
            break;
        case 29:
            if (v == state.tperiod) break;
            update_timer_count();
            state.tperiod = v;
            if (state.timer_on) timer_restart();
            break;
        case 31:
            if (v & 0x200) {
                // dcs_reset is not called, so the boot page follows the current data_bank.
                core_reset();
                boot();
                state.ctrl[31] = 0;
                // The command latch is outside the DSP: a command still waiting in
                // it keeps driving IRQ2 into the rebooted program.
                if (!(state.latch_ctl & 0x0800)) {
                    state.irq_line[kIrq2] = 1;
                    state.irq_latch[kIrq2] = 1;
                }
            }
            // Tests the written value, since a reboot has already zeroed the register.
            if (!(v & 0x800)) pump_stop();
            break;
        default:
            break;
    }
}
