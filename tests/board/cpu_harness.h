// A bare CPU with both RAMs for the CPU tests: loads code into RAM1 (run
// through kseg0) and runs it until the stop word "break 1023".
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "board/content_hash.h"
#include "board/cpu.h"
#include "board/cpu_mem.h"
#include "board/cpu_seams.h"
#include "board/mips_opcodes.h"
#include "tests/board/ref/cpu_loop_ref.h"

inline constexpr uint32_t kStopWord = 0x03FF000D;  // break 1023
inline constexpr uint32_t kCodeBase = 0x80001000;  // where loaded code starts

// Instruction encoders for the tables.
constexpr uint32_t enc_r(uint32_t fn, uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa = 0) {
    return rs << 21 | rt << 16 | rd << 11 | sa << 6 | fn;
}
constexpr uint32_t enc_i(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) {
    return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFF);
}
inline constexpr uint32_t kNop = 0;
// FNV-1a of n bytes: what the lockstep tests keep of the CPU record at each
// call of a hook.
inline uint64_t fnv(const void* data, size_t n, uint64_t h = kFnvOffset) {
    return fnv1a64({static_cast<const uint8_t*>(data), n}, h);
}

struct CpuStop {};

class CpuHarness : public ::testing::Test {
  protected:
    std::vector<uint8_t> ram1 = std::vector<uint8_t>(kRam1Size);
    std::vector<uint8_t> ram2 = std::vector<uint8_t>(kRam2Size);
    ZvCpu cpu{};
    static inline int s_backward_budget = 0;
    bool reference = false;  // run on the plain reference loop
    ZvIdleDetector saved_detector = nullptr;

    void SetUp() override {
        g_ram1 = ram1.data();
        g_ram2 = ram2.data();
        zv_cpu_reset(cpu);
        cpu.cp0[kCp0Status] = 0;  // kernel mode, BEV and ERL clear: vector 0x80000180
        cpu.cycles_left = cpu.deadline = 6496;
        g_zv_exception_hook = stop_hook;
        saved_detector = g_zv_idle_detector;
        g_zv_idle_detector = guard;
        s_backward_budget = 1000000;
    }
    void TearDown() override {
        g_zv_exception_hook = nullptr;
        g_zv_idle_detector = saved_detector;
        g_zv_call_hook = nullptr;
        g_ram1 = g_ram2 = nullptr;
        zv_cpu_reset(cpu);
    }

    // Stops the run at the stop word; other exceptions are taken normally.
    static bool stop_hook(ZvCpu& c, uint32_t code, uint32_t pc, bool) {
        if (code == kExcBreak && zv_lw(c, pc) == kStopWord) throw CpuStop{};
        return false;
    }
    // Ends runaway programs: a bounded number of backward transfers.
    static void guard(ZvCpu&, uint32_t, uint32_t) {
        if (--s_backward_budget < 0) throw std::runtime_error("guest program does not stop");
    }

    void put_words(uint32_t va, const std::vector<uint32_t>& words) {
        for (size_t i = 0; i < words.size(); ++i) zv_sw(cpu, va + 4 * (uint32_t)i, words[i]);
    }
    // Places code at kCodeBase followed by the stop word and runs it.
    void run_code(std::vector<uint32_t> words) {
        words.push_back(kStopWord);
        put_words(kCodeBase, words);
        run_at(kCodeBase);
    }
    void run_at(uint32_t pc) {
        cpu.pc = pc;
        cpu.in_delay_slot = 0;
        run_until<CpuStop>(cpu, reference);
    }
    // Loads an assembled image (linked at 0x80000000) into RAM1 at 0.
    bool load_image(const std::string& name) {
        std::string path = std::string(ZV_CPU_GUEST_DIR) + "/" + name + ".bin";
        FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) return false;
        size_t n = std::fread(ram1.data(), 1, ram1.size(), f);
        std::fclose(f);
        return n > 0;
    }
    uint32_t word_at(uint32_t va) { return zv_lw(cpu, va); }
};
