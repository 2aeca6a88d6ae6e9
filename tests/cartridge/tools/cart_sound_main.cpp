// Builds the test cartridge's eight sound ROMs:
//   cart_sound <out dir>    writes u10.bin .. u36.bin (524,288 bytes each)
//
// u10 starts with a boot page (24-bit words in the high three bytes of each
// 4-byte slot, byte 3 = words / 8 - 1) holding a small DSP program: it
// answers every command from the main CPU by taking it from the input latch
// (command & 0xFF is the tone's pitch) and plays a sawtooth through the
// SPORT1 autobuffer whose step per sample is pitch << 6. The other ROMs and
// the rest of u10 hold a byte pattern.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/cartridge/cart_sound.h"

namespace {

// --- a few ADSP-2100 family encodings ---
enum Reg0 : uint32_t { AX0 = 0, AY0 = 4, AR = 10, SR0 = 14 };
constexpr uint32_t kTrue = 15, kNotCe = 14;

uint32_t nop() { return 0x000000; }
uint32_t idle() { return 0x028000; }
uint32_t jump(uint32_t addr) { return 0x180000 | addr << 4 | kTrue; }
uint32_t call(uint32_t addr) { return 0x1C0000 | addr << 4 | kTrue; }
uint32_t rts() { return 0x0A0000 | kTrue; }
uint32_t rti() { return 0x0A0010 | kTrue; }
uint32_t do_until_ce(uint32_t end) { return 0x140000 | end << 4 | kNotCe; }
// Data register = 16-bit immediate.
uint32_t ld_data(Reg0 r, uint32_t v) { return 0x400000 | (v & 0xFFFF) << 4 | r; }
// Non-data register (group 1 DAG1, 2 DAG2, 3 control) = 14-bit immediate.
uint32_t ld_reg(uint32_t group, uint32_t code, uint32_t v) {
    return 0x300000 | group << 18 | (v & 0x3FFF) << 4 | code;
}
uint32_t dm_read(Reg0 r, uint32_t addr) { return 0x800000 | addr << 4 | r; }
uint32_t dm_write(uint32_t addr, Reg0 r) { return 0x900000 | addr << 4 | r; }
// Control-group register = data register.
uint32_t move_to_ctrl(uint32_t code, Reg0 src) { return 0x0D0000 | 3u << 10 | code << 4 | src; }
// AR = AX0 AND AY0.
uint32_t ar_ax0_and_ay0() { return 0x200000 | (0x10u | 12u) << 13 | kTrue; }
// SR = LSHIFT AR BY e (LO).
uint32_t sr_lshift_ar(int e) { return 0x0F0000 | 2u << 11 | 2u << 8 | (uint32_t(e) & 0xFF); }
// AR = AR + AY0, DM(I0, M0) = AR (the old AR is stored).
uint32_t ar_add_store() { return 0x680000 | (0x10u | 3u) << 13 | 0u << 11 | 2u << 8 | AR << 4; }

constexpr uint32_t kG1 = 1, kG2 = 2, kG3 = 3;  // DAG1, DAG2, control
constexpr uint32_t kI = 0, kM = 4, kL = 8;    // code offsets within a DAG group
constexpr uint32_t kImask = 3, kIcntl = 4, kCntr = 5, kTx1 = 11;

std::vector<uint32_t> program() {
    std::vector<uint32_t> p(0x20, nop());
    const uint32_t start = 0x20;
    std::vector<uint32_t> body;
    auto at = [&]() { return start + uint32_t(body.size()); };

    // start
    body.push_back(ld_data(AX0, cart_sound_step(kCartSoundStartPitch)));
    body.push_back(dm_write(kCartSoundPitchVar, AX0));
    body.push_back(ld_data(AX0, 0));
    body.push_back(dm_write(kCartSoundPhaseVar, AX0));
    body.push_back(ld_reg(kG2, kI + 0, kCartSoundBuffer));
    body.push_back(ld_reg(kG2, kL + 0, kCartSoundBufferLen));
    body.push_back(ld_reg(kG2, kM + 0, 1));
    body.push_back(ld_reg(kG1, kI + 0, kCartSoundBuffer));
    body.push_back(ld_reg(kG1, kL + 0, kCartSoundBufferLen));
    body.push_back(ld_reg(kG1, kM + 0, 1));
    size_t call_gen = body.size();
    body.push_back(0);  // CALL gen, patched below
    body.push_back(ld_data(AX0, 0x0802));  // autobuffer on, I4/M4
    body.push_back(dm_write(0x3FEF, AX0));
    body.push_back(ld_data(AX0, 0x0800));  // SPORT1 enable
    body.push_back(dm_write(0x3FFF, AX0));
    body.push_back(move_to_ctrl(kTx1, AX0));  // starts the output
    body.push_back(ld_reg(kG3, kIcntl, 0x06));  // IRQ1, IRQ2 edge-sensitive
    body.push_back(ld_reg(kG3, kImask, 0x24));  // IRQ2, IRQ1
    uint32_t loop = at();
    body.push_back(idle());
    body.push_back(jump(loop));

    // IRQ2: take the command; its low byte is the new pitch.
    uint32_t irq2 = at();
    body.push_back(dm_read(AX0, 0x3400));
    body.push_back(ld_data(AY0, 0xFF));
    body.push_back(ar_ax0_and_ay0());
    body.push_back(sr_lshift_ar(6));
    body.push_back(dm_write(kCartSoundPitchVar, SR0));
    body.push_back(rti());

    // IRQ1: the autobuffer went round; refill it.
    uint32_t irq1 = at();
    body.push_back(0);  // CALL gen, patched below
    body.push_back(rti());
    size_t call_gen2 = body.size() - 2;

    // gen: 256 sawtooth samples from the stored phase.
    uint32_t gen = at();
    body.push_back(dm_read(AR, kCartSoundPhaseVar));
    body.push_back(dm_read(AY0, kCartSoundPitchVar));
    body.push_back(ld_reg(kG3, kCntr, kCartSoundBufferLen));
    uint32_t last = at() + 1;
    body.push_back(do_until_ce(last));
    body.push_back(ar_add_store());
    body.push_back(dm_write(kCartSoundPhaseVar, AR));
    body.push_back(rts());

    body[call_gen] = call(gen);
    body[call_gen2] = call(gen);
    p[0x00] = jump(start);
    p[0x04] = jump(irq2);
    p[0x08] = rti();
    p[0x0C] = rti();
    p[0x10] = jump(irq1);
    p[0x14] = rti();
    p[0x18] = rti();
    p.insert(p.end(), body.begin(), body.end());
    while (p.size() % 8) p.push_back(nop());
    return p;
}

bool write_rom(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: cart_sound OUT_DIR\n");
        return 2;
    }
    std::string dir = argv[1];
    std::vector<uint32_t> prog = program();
    for (int i = 0; i < 8; i++) {
        std::vector<uint8_t> rom(524288);
        for (size_t k = 0; k < rom.size(); k++) rom[k] = uint8_t(k * 7 + i * 29 + (k >> 11));
        if (i == 0) {
            for (size_t w = 0; w < prog.size(); w++) {
                rom[4 * w] = uint8_t(prog[w] >> 16);
                rom[4 * w + 1] = uint8_t(prog[w] >> 8);
                rom[4 * w + 2] = uint8_t(prog[w]);
                rom[4 * w + 3] = 0;
            }
            rom[3] = uint8_t(prog.size() / 8 - 1);
        }
        std::string path = dir + "/" + kCartSoundKeys[i] + ".bin";
        if (!write_rom(path, rom)) {
            std::fprintf(stderr, "cart_sound: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
