// The plain reference interpreter of the lockstep tests (cpu_loop_ref.cpp).
#pragma once

#include "board/cpu.h"

// Like zv_run and interp_loop, on the reference loop.
[[noreturn]] void ref_run(ZvCpu& cpu);
[[noreturn]] void ref_interp_loop(ZvCpu& cpu);
