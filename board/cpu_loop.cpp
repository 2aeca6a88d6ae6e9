// The interpreter: guest code runs from its decoded form (cpu_decode.h),
// one indirect jump per instruction to a handler that needs no further
// decoding; delay slots run inside the transfer handlers' flow; the board
// is serviced only at poll points. The loop (cpu_loop.inc) has eight
// forms: with and without instruction statistics, the call hook and
// compiled functions, and the idle-loop detector; this file picks the one
// that matches the switches and restarts it at every redirect.
#include "board/cpu.h"
#include "board/cpu_idle.h"
#include "board/cpu_loop_modes.h"
#include "board/cpu_seams.h"

bool g_opstats_on = false;
ZvCallHook g_zv_call_hook = nullptr;

namespace {
template <int kMode>
void run_mode(ZvCpu& cpu) {
    zv_loop_mode<(kMode & 4) != 0, (kMode & 2) != 0, (kMode & 1) != 0>(cpu);
}
constexpr void (*kLoops[8])(ZvCpu&) = {run_mode<0>, run_mode<1>, run_mode<2>, run_mode<3>,
                                       run_mode<4>, run_mode<5>, run_mode<6>, run_mode<7>};
}  // namespace

void interp_loop(ZvCpu& cpu) {
    for (;;) {
        const int mode = (g_opstats_on ? 4 : 0) | (hooks_on() ? 2 : 0) | (g_zv_idle_detector ? 1 : 0);
        kLoops[mode](cpu);
    }
}

void zv_run(ZvCpu& cpu) {
    for (;;) {
        try {
            interp_loop(cpu);
        } catch (const ZvRedirect&) {
            cpu.rec_depth = 0;
            cpu.rec_eret = 0;
        }
    }
}
