// The decoded interpreter against the plain reference loop, for the
// lockstep tests: a program runs both ways from the same start and must
// leave the same CPU record, the same memory and the same record at every
// call and every call of the idle-loop detector on the way.
#pragma once

#include <cstring>
#include <functional>

#include "tests/board/cpu_harness.h"

namespace lockstep {

inline std::vector<uint64_t>* g_trace = nullptr;
inline ZvCpu* g_trace_cpu = nullptr;

struct Outcome {
    ZvCpu cpu;
    std::vector<uint8_t> ram1, ram2;
    std::vector<uint64_t> trace;
};

class Lockstep : public CpuHarness {
  protected:
    // The RAM a program uses, when not all of it: RAM1's first `used`
    // bytes (RAM2 stays untouched and is not compared).
    size_t used = 0;
    // Whether calls are traced too (the call hook makes the interpreter run
    // its form for hooks).
    bool trace_calls = true;
    // Whether the idle-loop detector's calls are traced (else it is off).
    bool with_detector = true;
    // Puts the harness back to its start: zero RAM, reset record, no
    // decoded code.
    void fresh() {
        if (used) {
            std::fill(ram1.begin(), ram1.begin() + used, 0);
        } else {
            std::fill(ram1.begin(), ram1.end(), 0);
            std::fill(ram2.begin(), ram2.end(), 0);
        }
        zv_code_flush();
        zv_cpu_reset(cpu);
        cpu.cp0[kCp0Status] = 0;
        cpu.cycles_left = cpu.deadline = 6496;
        s_backward_budget = 1000000;
    }
    // `load` fills memory, then the program runs from kCodeBase.
    Outcome run(bool ref, const std::function<void()>& load) {
        fresh();
        load();
        Outcome o;
        g_trace = &o.trace;
        g_trace_cpu = &cpu;
        g_zv_idle_detector = [](ZvCpu& c, uint32_t b, uint32_t t) {
            g_trace->push_back(fnv(&c, sizeof c));
            guard(c, b, t);
        };
        if (!with_detector) g_zv_idle_detector = nullptr;
        if (trace_calls)
            g_zv_call_hook = [](uint32_t) { g_trace->push_back(fnv(g_trace_cpu, sizeof *g_trace_cpu)); };
        reference = ref;
        run_at(kCodeBase);
        g_zv_call_hook = nullptr;
        o.cpu = cpu;
        if (used) {
            o.ram1.assign(ram1.begin(), ram1.begin() + used);
        } else {
            o.ram1 = ram1;
            o.ram2 = ram2;
        }
        return o;
    }
    // Runs both ways and compares; returns the decoded run's outcome.
    Outcome both(const std::function<void()>& load) {
        Outcome ref = run(true, load);
        Outcome dec = run(false, load);
        EXPECT_EQ(std::memcmp(&dec.cpu, &ref.cpu, sizeof(ZvCpu)), 0);
        EXPECT_TRUE(dec.ram1 == ref.ram1);
        EXPECT_TRUE(dec.ram2 == ref.ram2);
        EXPECT_EQ(dec.trace, ref.trace);
        return dec;
    }
};

}  // namespace lockstep
