// DSP speed: runs a busy sound-board program (dual-read MAC loops, ALU work,
// circular buffers, timer and serial-output interrupts) and prints how many
// instructions per second the interpreter executes.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "sound/dcs.h"
#include "tests/sound/dsp_asm.h"

using namespace dsp;

namespace {

Program busy() {
    Program p;
    p.ref(jump(0), "start");
    p.org(0x10).emit(comp(ALU_Y_INC, 0, Y_AF, T, true), rti());  // IRQ1
    p.org(0x18).emit(comp(ALU_ADD, X_AR, Y_AY0), rti());         // timer
    p.org(0x40).at("start");
    auto wr = [&](uint32_t addr, int32_t v) { p.emit(ldi(AX0, v), dm_wr(dreg(AX0), addr)); };
    p.emit(ld(I(0), 0x100), ld(L(0), 256), ld(M(0), 1), ld(I(1), 0x3800), ld(L(1), 64), ld(M(1), 1),
           ld(I(4), 0x0900), ld(L(4), 64), ld(M(4), 1));
    wr(0x3FFF, 0x0800);
    wr(0x3FEF, 0x0002);
    wr(0x3FFC, 999);
    wr(0x3FFD, 999);
    p.emit(ldi(AY0, 1), ld(ICNTL, 0x02), ld(IMASK, 0x05), mode(TIMER, true), ld(TX1, 0));
    p.at("frame").emit(ld(CNTR, 64), ldi(MR0, 0), ldi(MR1, 0), ldi(MR2, 0));
    p.ref(do_until(0, CE), "mac").at("mac").emit(dual(MAC_ADD_SS, X_MX0, Y_MY0, 2, 2, 1, 1, 0, 0));
    p.emit(ld(CNTR, 32));
    p.ref(do_until(0, CE), "alu");
    p.emit(comp(ALU_ADD, X_AX0, Y_AY0), comp_move(ALU_XOR, X_AR, Y_AY1, AX1, AR),
           shift_imm(ASHIFT_HI, X_SI, -2));
    p.at("alu").emit(comp_dm(ALU_SUB, X_AX1, Y_AY0, SR1, 0, 0, true));
    p.ref(jump(0), "frame");
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    uint64_t cycles = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200000000ull;
    RomSet roms;
    roms.boot(0, busy().words());
    // The ROM files, in a folder of its own.
    std::string dir = (std::filesystem::temp_directory_path() / "zv_dcs_bench.XXXXXX").string();
    if (!mkdtemp(dir.data())) {
        std::perror("dcs_bench: mkdtemp");
        return 1;
    }
    std::vector<std::string> paths;
    std::string err;
    Dcs dcs;
    if (!roms.write(dir, &paths, &err) || !dcs.load_roms(paths, &err)) {
        std::fprintf(stderr, "dcs_bench: %s\n", err.c_str());
        std::filesystem::remove_all(dir);
        return 1;
    }
    dcs.power_on();
    dcs.reset_w(1);
    dcs.sound_enabled = true;
    int16_t sink[4096];
    auto t0 = std::chrono::steady_clock::now();
    std::clock_t c0 = std::clock();
    // Catch up in scanline-sized steps as the main board does, draining the
    // queue once per frame.
    const uint64_t step = 650;
    for (uint64_t t = step, n = 0; t <= cycles; t += step, n++) {
        dcs.run_until(t);
        if (n % 261 == 0)
            while (dcs.pull_samples(sink, 4096)) {
            }
    }
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    double cpu = double(std::clock() - c0) / CLOCKS_PER_SEC;
    std::filesystem::remove_all(dir);
    double n = double(dcs.state.cycles);  // the program never idles: one instruction per cycle
    std::printf("dcs_bench: %.0f instructions in %.3f s wall, %.3f s CPU\n", n, s, cpu);
    std::printf("dcs_bench: %.1f million instructions per second of CPU time (%.1fx real time)\n",
                n / cpu / 1e6, n / cpu / 1e7);
    return 0;
}
