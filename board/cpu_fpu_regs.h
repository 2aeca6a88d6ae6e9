// The two views of the FPU register file, chosen by Status.FR.
//
//   FR = 1: register n is cell n; a 32-bit value is the cell's low half.
//   FR = 0: a 64-bit value is cell (n & 30); a 32-bit value of an even n is
//           the low half of cell n, of an odd n the high half of cell n - 1.
// A 32-bit write replaces its half only.
#pragma once

#include <cstdint>

#include "board/cpu.h"

inline bool fpu_fr(const ZvCpu& cpu) {
    return (cpu.cp0[kCp0Status] & kStatusFR) != 0;
}

// 32-bit (single or word) view of register n.
inline uint32_t fpu_get_w(const ZvCpu& cpu, int n) {
    n &= 31;
    if (fpu_fr(cpu) || !(n & 1)) return (uint32_t)cpu.fpr[n];
    return (uint32_t)(cpu.fpr[n - 1] >> 32);
}

// 64-bit (double or long) view of register n.
inline uint64_t fpu_get_d(const ZvCpu& cpu, int n) {
    n &= 31;
    return cpu.fpr[fpu_fr(cpu) ? n : n & 30];
}

inline void fpu_set_d(ZvCpu& cpu, int n, uint64_t bits) {
    n &= 31;
    cpu.fpr[fpu_fr(cpu) ? n : n & 30] = bits;
}

inline void fpu_set_w(ZvCpu& cpu, int n, uint32_t bits) {
    n &= 31;
    if (fpu_fr(cpu) || !(n & 1)) {
        cpu.fpr[n] = (cpu.fpr[n] & 0xFFFFFFFF00000000ull) | bits;
    } else {
        cpu.fpr[n - 1] = (cpu.fpr[n - 1] & 0xFFFFFFFFull) | (uint64_t)bits << 32;
    }
}
