// The interpreter loop with the call hook and compiled functions, without statistics, with and without the
// idle-loop detector.
#include "board/cpu_loop.inc"

template void zv_loop_mode<false, true, false>(ZvCpu&);
template void zv_loop_mode<false, true, true>(ZvCpu&);
