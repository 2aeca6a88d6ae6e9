// Floating-point arithmetic of the FPU on raw IEEE 754 bit patterns.
//
// Every operation takes and returns bit patterns, so the register file never
// holds a host float. Results are the same bits on every host and build:
//   - arithmetic is round-to-nearest-even in the operand's own format;
//   - a NaN operand propagates quieted, the first source (fs) winning when
//     both are NaNs; an invalid operation on numbers gives the negative quiet
//     default NaN (the x86-64 SSE rules, applied explicitly);
//   - conversions to integer round explicitly by the requested mode and are
//     range-checked before the host conversion; NaN and out-of-range values
//     give the integer with only the sign bit set.
#pragma once

#include <cstdint>

// Rounding modes of FCSR bits 0..1, also used by ROUND/TRUNC/CEIL/FLOOR.
enum FpuRound : unsigned {
    kFpuRoundNearest = 0,
    kFpuRoundZero = 1,
    kFpuRoundUp = 2,
    kFpuRoundDown = 3,
};

constexpr uint32_t kFpuDefaultNanS = 0xFFC00000u;
constexpr uint64_t kFpuDefaultNanD = 0xFFF8000000000000ull;

uint32_t fpu_add_s(uint32_t a, uint32_t b);
uint32_t fpu_sub_s(uint32_t a, uint32_t b);
uint32_t fpu_mul_s(uint32_t a, uint32_t b);
uint32_t fpu_div_s(uint32_t a, uint32_t b);
uint32_t fpu_sqrt_s(uint32_t a);

uint64_t fpu_add_d(uint64_t a, uint64_t b);
uint64_t fpu_sub_d(uint64_t a, uint64_t b);
uint64_t fpu_mul_d(uint64_t a, uint64_t b);
uint64_t fpu_div_d(uint64_t a, uint64_t b);
uint64_t fpu_sqrt_d(uint64_t a);

// Between the two formats and from integers (nearest where inexact).
uint32_t fpu_cvt_s_d(uint64_t a);
uint64_t fpu_cvt_d_s(uint32_t a);
uint32_t fpu_cvt_s_w(uint32_t a);
uint64_t fpu_cvt_d_w(uint32_t a);
uint32_t fpu_cvt_s_l(uint64_t a);
uint64_t fpu_cvt_d_l(uint64_t a);

// To integer; singles are widened first (fpu_cvt_d_s, exact).
uint32_t fpu_to_w(uint64_t d, unsigned mode);
uint64_t fpu_to_l(uint64_t d, unsigned mode);

// C.cond on doubles (singles widened): cond bit 1 unordered, 2 equal,
// 4 less than; bit 8 (signalling) has no effect.
bool fpu_compare(uint64_t a, uint64_t b, unsigned cond);
