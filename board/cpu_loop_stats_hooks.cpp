// The interpreter loop with instruction statistics and the hooks, with and without the
// idle-loop detector.
#include "board/cpu_loop.inc"

template void zv_loop_mode<true, true, false>(ZvCpu&);
template void zv_loop_mode<true, true, true>(ZvCpu&);
