// The interpreter loop without statistics or hooks, with and without the
// idle-loop detector.
#include "board/cpu_loop.inc"

template void zv_loop_mode<false, false, false>(ZvCpu&);
template void zv_loop_mode<false, false, true>(ZvCpu&);
