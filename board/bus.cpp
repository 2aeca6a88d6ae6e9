// The I/O block: player words, DIP word, sound-board latches and status,
// ATA task file and device control, and the IP3 line.
#include "board/bus.h"

#include <cstdio>
#include <cstdlib>

namespace {

// One allowance per BusWarn kind, indexed by its value, so a flood of one kind leaves the others
// their messages.
LogLimit g_bus_warn_limit[3];

// "ZV_DCSLOG": read once, at the first command strobe.
int g_dcs_log = -1;

// The interrupt pending bits of Cause start at bit 8, so IP3 is bit 11.
constexpr uint64_t kCauseIp3 = 1u << 11;

}  // namespace

void bus_warn(BusWarn kind, uint32_t address, uint32_t value) {
    if (!g_bus_warn_limit[int(kind)].take()) return;
    if (kind == BusWarn::UnmappedRead)
        std::fprintf(stderr, "[bus] lectura sin mapear %08x\n", address);
    else
        std::fprintf(stderr, "[bus] escritura sin mapear %08x = %08x\n", address, value);
}

int bus_warnings_left(BusWarn kind) {
    return g_bus_warn_limit[int(kind)].left();
}

// Without a board (a bare CPU in tests and tools) nothing is mapped: reads
// see all ones and writes are dropped.
uint32_t zv_bus_read(uint32_t pa, int size) {
    return g_machine ? g_machine->bus_read(pa, size) : 0xFFFFFFFF;
}

void zv_bus_write(uint32_t pa, uint32_t value, int size) {
    if (g_machine) g_machine->bus_write(pa, value, size);
}

// Recomputes the line from the drive's request and its nIEN mask, so it has to run after any
// access that can change either. Cause is written directly here, hence the refresh at the end.
void Machine::update_ip3() {
    uint64_t& cause = cpu.cp0[kCp0Cause];
    if (ide.intrq && !(ide.devctl & Ide::kNien))
        cause |= kCauseIp3;
    else
        cause &= ~kCauseIp3;
    zv_irq_refresh(cpu);
}

// The sound board is first brought up to the present, so its status is not stale. Bit 11 of its
// control word appears as bit 1; the other bits read as ones.
uint32_t Machine::sound_status() {
    catch_up_sound();
    return (dcs.control_r() & 0x0800) ? 0xFFFFFFFF : 0xFFFFFFFD;
}

uint32_t Machine::io_read32(uint32_t address) {
    if ((address & 0x100001C0u) == kIoAta) {
        uint32_t v = (uint32_t)ide.cs0_read((address - kIoAta) >> 3);
        // Reading the ATA status register drops the interrupt request, so the line is worked out
        // again.
        update_ip3();
        return v;
    }
    // Alternate status: by the ATA standard this read leaves the interrupt pending, so IP3 needs
    // no update.
    if ((address & 0x100001FCu) == kIoAtaCtl) return (uint32_t)ide.cs1_read(6);
    uint32_t off = (address & 0x1FC) - 0x80;  // wraps below 0x80: matches nothing
    if (off & 7) return 0xFFFFFFFF;
    // Registers sit 8 bytes apart: 0x10000090 gives off 0x10 and case 2, the sound status.
    switch (off >> 3) {
        case 0:
            return inputs.p1;
        case 1:
            return inputs.p2;
        case 2:
            return sound_status();
        case 4:
            // Only a test value of exactly 1 pulls bit 15 low.
            return inputs.test == 1 ? dsw & ~0x8000u : dsw;
        default:
            return 0xFFFFFFFF;
    }
}

void Machine::send_command() {
    // Sound time must reach the present before the command lands, or it would arrive too early in
    // the sound program.
    catch_up_sound();
    if (g_dcs_log < 0) g_dcs_log = std::getenv("ZV_DCSLOG") ? 1 : 0;
    if (g_dcs_log)
        std::fprintf(stderr, "[dcs] frame %llu línea %d: comando %04x (estado %04x)\n",
                     (unsigned long long)frame, scanline, latch98 & 0xFFFF, dcs.control_r());
    dcs.data_w(uint16_t(latch98 & 0xFFFF));
}

void Machine::io_write32(uint32_t address, uint32_t value) {
    if ((address & 0xFFFFFFC0u) == kIoAta) {
        ide.cs0_write(int((address - kIoAta) >> 3), value);
        update_ip3();
        return;
    }
    // Unsigned subtraction makes lower addresses wrap to large values, so one comparison checks
    // both ends of the four bytes.
    if (address - kIoAtaCtl <= 3) {
        ide.cs1_write(6, value);
        update_ip3();
        return;
    }
    switch (address) {
        case 0x10000080:
            latch80 = value;
            return;
        case 0x10000088:
            latch88 = value;
            // The sound board runs up to now under the old reset level before bit 0 changes it.
            catch_up_sound();
            dcs.reset_w(value & 1);
            return;
        case 0x10000090: {
            uint32_t old = latch90;
            latch90 = value;
            // Only a rising bit 1 sends: 0 to 2 does, 2 to 3 does not. The command word must
            // already be in latch98.
            if ((value & 2) && !(old & 2)) send_command();
            return;
        }
        case 0x10000098:
            latch98 = value;
            return;
        case 0x100000B0:
            latchb0 = value;
            return;
        default:
            bus_warn(BusWarn::UnmappedIoWrite, address, value);
            return;
    }
}
