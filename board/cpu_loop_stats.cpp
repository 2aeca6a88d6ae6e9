// The interpreter loop with instruction statistics, without hooks, with and without the
// idle-loop detector.
#include "board/cpu_loop.inc"

template void zv_loop_mode<true, false, false>(ZvCpu&);
template void zv_loop_mode<true, false, true>(ZvCpu&);
