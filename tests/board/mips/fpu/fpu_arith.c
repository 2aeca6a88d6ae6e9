// Double and single arithmetic (add, sub, mul, div, sqrt, abs, neg, mov)
// over pairs of numbers, including zeros of both signs, denormals, huge
// values and infinities. Pairs whose result would be a NaN are skipped: the
// NaN encoding is the host's, not the reference's.
#include "fpu_rt.h"

// Executes single FPU instructions through inline assembly and prints the raw bits of each result
// under the instruction's name. The macros here stamp out one wrapper per instruction. test_main
// turns table patterns into operands, applies the one-operand wrappers to each entry and the
// two-operand ones to each ordered pair, and guards the cases that would make a NaN. The double
// pass comes first, then the same pass in single, then a square root written in plain C.
#define OP2(name, insn, T)                                           \
    static T name(T a, T b) {                                        \
        T r;                                                         \
        asm volatile(insn " %0, %1, %2" : "=f"(r) : "f"(a), "f"(b)); \
        return r;                                                    \
    }
// The volatile asm keeps the instruction from being dropped or merged, and the "f" constraints
// place operand and result in FPU registers.
#define OP1(name, insn, T)                               \
    static T name(T a) {                                 \
        T r;                                             \
        asm volatile(insn " %0, %1" : "=f"(r) : "f"(a)); \
        return r;                                        \
    }

// The type must match the instruction's suffix, since it decides the width of the registers the
// compiler loads and reads.
OP2(add_d, "add.d", double)
OP2(sub_d, "sub.d", double)
OP2(mul_d, "mul.d", double)
OP2(div_d, "div.d", double)
OP1(sqrt_d, "sqrt.d", double)
OP1(abs_d, "abs.d", double)
OP1(neg_d, "neg.d", double)
OP1(mov_d, "mov.d", double)
OP2(add_s, "add.s", float)
OP2(sub_s, "sub.s", float)
OP2(mul_s, "mul.s", float)
OP2(div_s, "div.s", float)
OP1(sqrt_s, "sqrt.s", float)
OP1(abs_s, "abs.s", float)
OP1(neg_s, "neg.s", float)
OP1(mov_s, "mov.s", float)

static const u64 kD[] = {
    0x0000000000000000ull,  // 0
    0x8000000000000000ull,  // -0
    0x3ff0000000000000ull,  // 1
    0xbff8000000000000ull,  // -1.5
    0x400a000000000000ull,  // 3.25
    0x3fb999999999999aull,  // 0.1
    0x3fd5555555555555ull,  // 1/3
    0x7e37e43c8800759cull,  // 1e300
    0x81a56e1fc2f8f359ull,  // -1e-300
    0x0000000000000001ull,  // smallest denormal
    0x000fffffffffffffull,  // largest denormal
    0x7fefffffffffffffull,  // largest finite
    0x419d6f34547e6b75ull,  // 123456789.123
    0x7ff0000000000000ull,  // +inf
    0xfff0000000000000ull,  // -inf
};

// Singles as raw bits, so signed zeros, denormals and infinities are exact. Neither table holds a
// NaN, and the guards in test_main rely on that: they test for zeros and infinities, so a NaN
// entry would get past them.
static const u32 kS[] = {
    0x00000000u, 0x80000000u, 0x3f800000u, 0xbfc00000u, 0x40500000u, 0x3dcccccdu, 0x3eaaaaabu, 0x7f7fffffu,
    0x80800000u, 0x00000001u, 0x007fffffu, 0x4b3c614eu, 0x33800000u, 0x7f800000u, 0xff800000u,
};

// The cast makes the bound signed, like the loop index. The argument must be a real array, not a
// pointer.
#define N(a) (int)(sizeof(a) / sizeof((a)[0]))

// Masking off the sign bit matches both infinities. Comparing the whole remainder excludes NaNs,
// which share the exponent but have a nonzero fraction.
static int is_inf_d(u64 b) {
    return (b & 0x7fffffffffffffffull) == 0x7ff0000000000000ull;
}
// True for 0 and -0, which differ in the sign bit alone.
static int is_zero_d(u64 b) {
    return (b & 0x7fffffffffffffffull) == 0;
}
static int is_inf_s(u32 b) {
    return (b & 0x7fffffffu) == 0x7f800000u;
}
static int is_zero_s(u32 b) {
    return (b & 0x7fffffffu) == 0;
}

int test_main(void) {
    for (int i = 0; i < N(kD); i++) {
        u64 a = kD[i];
        double x = rt_double(a);
        // The root of a negative number is a NaN, so -1.5 is skipped. Negative zero stays in
        // because its root is defined as -0.
        if (!(a >> 63) || is_zero_d(a)) rt_line64("sqrt.d", rt_bits_d(sqrt_d(x)));
        rt_line64("abs.d", rt_bits_d(abs_d(x)));
        rt_line64("neg.d", rt_bits_d(neg_d(x)));
        rt_line64("mov.d", rt_bits_d(mov_d(x)));
        for (int j = 0; j < N(kD); j++) {
            u64 b = kD[j];
            double y = rt_double(b);
            int inf_a = is_inf_d(a), inf_b = is_inf_d(b);
            int same_sign = (a >> 63) == (b >> 63);
            // Infinities of opposite sign add to a NaN. With equal signs the sum is that infinity,
            // so the pair is kept.
            if (!(inf_a && inf_b && !same_sign)) rt_line64("add.d", rt_bits_d(add_d(x, y)));
            // The reverse of the rule for add: inf - inf is a NaN, while inf - -inf is inf.
            if (!(inf_a && inf_b && same_sign)) rt_line64("sub.d", rt_bits_d(sub_d(x, y)));
            // Infinity times zero is a NaN in either operand order, whatever the signs.
            if (!((inf_a && is_zero_d(b)) || (inf_b && is_zero_d(a))))
                rt_line64("mul.d", rt_bits_d(mul_d(x, y)));
            // Leaves out inf / inf and 0 / 0. A finite nonzero value over zero still runs and
            // gives an infinity: -1.5 / 0 is -inf.
            if (!((inf_a && inf_b) || (is_zero_d(a) && is_zero_d(b))))
                rt_line64("div.d", rt_bits_d(div_d(x, y)));
        }
    }
    // Same order and guards as the double pass, with the sign now in bit 31.
    for (int i = 0; i < N(kS); i++) {
        u32 a = kS[i];
        float x = rt_float(a);
        if (!(a >> 31) || is_zero_s(a)) rt_line32("sqrt.s", rt_bits_s(sqrt_s(x)));
        rt_line32("abs.s", rt_bits_s(abs_s(x)));
        rt_line32("neg.s", rt_bits_s(neg_s(x)));
        rt_line32("mov.s", rt_bits_s(mov_s(x)));
        for (int j = 0; j < N(kS); j++) {
            u32 b = kS[j];
            float y = rt_float(b);
            int inf_a = is_inf_s(a), inf_b = is_inf_s(b);
            int same_sign = (a >> 31) == (b >> 31);
            if (!(inf_a && inf_b && !same_sign)) rt_line32("add.s", rt_bits_s(add_s(x, y)));
            if (!(inf_a && inf_b && same_sign)) rt_line32("sub.s", rt_bits_s(sub_s(x, y)));
            if (!((inf_a && is_zero_s(b)) || (inf_b && is_zero_s(a))))
                rt_line32("mul.s", rt_bits_s(mul_s(x, y)));
            if (!((inf_a && inf_b) || (is_zero_s(a) && is_zero_s(b))))
                rt_line32("div.s", rt_bits_s(div_s(x, y)));
        }
    }
    // A small computation gcc compiles on its own: Newton's square root.
    double g = 1.0, t = 2.0;
    // Each step averages g with 2 / g: 1, 1.5, 1.41666..., 1.41421.... The error roughly squares
    // each time, so six steps reach the limit of double precision.
    for (int k = 0; k < 6; k++) g = (g + t / g) * 0.5;
    rt_line64("newton", rt_bits_d(g));
    // A fixed status: differences in the arithmetic show in the printed lines, not here.
    return 7;
}
