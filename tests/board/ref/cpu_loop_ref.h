// The plain reference interpreter of the lockstep tests (cpu_loop_ref.cpp).
#pragma once

#include "board/cpu.h"
#include "board/cpu_seams.h"

// Like zv_run and interp_loop, on the reference loop.
[[noreturn]] void ref_run(ZvCpu& cpu);
[[noreturn]] void ref_interp_loop(ZvCpu& cpu);

// Runs the record on the reference loop or on the interpreter until what
// it runs throws Stop.
template <class Stop>
void run_until(ZvCpu& cpu, bool reference) {
    try {
        if (reference)
            ref_run(cpu);
        else
            zv_run(cpu);
    } catch (const Stop&) {
    }
}
// ... until the board's host quits.
inline void run_until_quit(ZvCpu& cpu, bool reference) {
    run_until<ZvQuit>(cpu, reference);
}
