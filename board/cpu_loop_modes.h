// The forms of the interpreter loop (cpu_loop.inc), each instantiated in
// one of the cpu_loop_*.cpp files, and what chooses among them.
#pragma once

#include "board/cpu.h"
#include "board/cpu_seams.h"

// Runs until the statistics switch, the hooks or the idle-loop detector no
// longer match kStats, kHooks and kIdle, then returns with the record in
// sync.
template <bool kStats, bool kHooks, bool kIdle>
void zv_loop_mode(ZvCpu& cpu);

// Whether the call hook or compiled functions are on: the loop for them
// tests them at calls and poll points, the other never does.
inline bool hooks_on() {
    return g_zv_call_hook || zv_rec_active();
}
