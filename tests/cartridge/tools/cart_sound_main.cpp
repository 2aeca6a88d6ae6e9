// Builds the test cartridge's eight sound ROMs:
//   cart_sound <out dir>    writes u10.bin .. u36.bin (524,288 bytes each)
//
// u10 starts with a boot page holding a small DSP program: it answers every
// command from the main CPU by taking it from the input latch (command &
// 0xFF is the tone's pitch) and plays a sawtooth through the SPORT1
// autobuffer whose step per sample is pitch << 6, refilling the buffer at
// every autobuffer-complete interrupt; pitch 0 (the busy command) keeps it
// working between interrupts. The rest of the ROMs hold a byte pattern.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/cartridge/cart_sound.h"
#include "tests/sound/dsp_asm.h"

namespace {

using namespace dsp;

std::vector<uint32_t> program() {
    Program p;
    // Interrupt vectors, four words apart.
    p.ref(jump(0), "start");
    p.org(0x04).ref(jump(0), "irq2");
    p.org(0x08).emit(rti());
    p.org(0x0C).emit(rti());
    p.org(0x10).ref(jump(0), "irq1");
    p.org(0x14).emit(rti());
    p.org(0x18).emit(rti());

    p.org(0x20).at("start");
    p.emit(ldi(AX0, int32_t(cart_sound_step(kCartSoundStartPitch))), dm_wr(dreg(AX0), kCartSoundPitchVar));
    p.emit(ldi(AX0, 0), dm_wr(dreg(AX0), kCartSoundPhaseVar));
    p.emit(ld(I(4), kCartSoundBuffer), ld(L(4), kCartSoundBufferLen), ld(M(4), 1));  // output ring
    p.emit(ld(I(0), kCartSoundBuffer), ld(L(0), kCartSoundBufferLen), ld(M(0), 1));  // writer
    p.ref(call(0), "gen");
    p.emit(ldi(AX0, 0x0802), dm_wr(dreg(AX0), 0x3FEF));  // autobuffer on, I4 and M4
    p.emit(ldi(AX0, 0x0800), dm_wr(dreg(AX0), 0x3FFF));  // SPORT1 on
    p.emit(move(TX1, dreg(AX0)));                        // start the output
    p.emit(ld(ICNTL, 0x06), ld(IMASK, 0x24));            // IRQ2 and IRQ1, edge-sensitive
    // Between interrupts: IDLE, unless the pitch is 0 (the busy command).
    p.at("loop").emit(idle(), dm_rd(dreg(AX0), kCartSoundPitchVar), comp(ALU_ADD, X_AX0, Y_ZERO));
    p.ref(jump(0, EQ), "busy").ref(jump(0), "loop");

    // Busy: multiply-accumulate over the output ring and the program, for
    // ever (through I1 and I5, which the interrupts leave alone).
    p.at("busy").emit(ld(I(1), kCartSoundBuffer), ld(L(1), kCartSoundBufferLen), ld(M(1), 1));
    p.emit(ld(I(5), 0x0100), ld(L(5), 64), ld(M(5), 1));
    p.at("busy_loop").emit(ld(CNTR, 64), ldi(MR0, 0), ldi(MR1, 0), ldi(MR2, 0));
    p.ref(do_until(0, CE), "busy_mac").at("busy_mac").emit(dual(MAC_ADD_SS, X_MX0, Y_MY0, 2, 2, 1, 1, 1, 1));
    p.emit(comp(ALU_ADD, X_AX1, Y_AY1)).ref(jump(0), "busy_loop");

    // IRQ2: take the command; its low byte sets the pitch.
    p.at("irq2");
    p.emit(dm_rd(dreg(AX0), 0x3400), ldi(AY0, 0xFF), comp(ALU_AND, X_AX0, Y_AY0));
    p.emit(shift_imm(LSHIFT_LO, X_AR, 6), dm_wr(dreg(SR0), kCartSoundPitchVar), rti());

    // IRQ1: the autobuffer went round; refill it.
    p.at("irq1").ref(call(0), "gen").emit(rti());

    // gen: one buffer of sawtooth samples from the stored phase.
    p.at("gen");
    p.emit(dm_rd(dreg(AR), kCartSoundPhaseVar), dm_rd(dreg(AY0), kCartSoundPitchVar));
    p.emit(ld(CNTR, kCartSoundBufferLen));
    p.ref(do_until(0, CE), "gen_end");
    p.at("gen_end").emit(comp_dm(ALU_ADD, X_AR, Y_AY0, AR, 0, 0, true));  // store AR, then AR += step
    p.emit(dm_wr(dreg(AR), kCartSoundPhaseVar), rts());
    return p.words();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: cart_sound OUT_DIR\n");
        return 2;
    }
    std::string dir = argv[1];
    RomSet set;
    for (size_t i = 0; i < 8; i++) {
        std::vector<uint8_t>& rom = set.rom(i);
        for (size_t k = 0; k < rom.size(); k++) rom[k] = uint8_t(k * 7 + i * 29 + (k >> 11));
    }
    set.boot(0, program());
    for (size_t i = 0; i < 8; i++) {
        std::string path = dir + "/" + kCartSoundKeys[i] + ".bin";
        FILE* f = std::fopen(path.c_str(), "wb");
        const std::vector<uint8_t>& rom = set.rom(i);
        bool ok = f && std::fwrite(rom.data(), 1, rom.size(), f) == rom.size();
        if (f && std::fclose(f) != 0) ok = false;
        if (!ok) {
            std::fprintf(stderr, "cart_sound: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
