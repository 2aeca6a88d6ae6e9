// Conversions between single, double, word and (n32 only) long, in both
// directions, with the four explicit roundings and CVT.W/CVT.L under
// rounding mode 0. Every value converts in range.
#include "fpu_rt.h"

// Runs the FPU conversion instructions on tables of bit patterns and prints the raw result bits.
// Each wrapper made here holds one instruction, and integers pass through it in float or double
// variables of the same width, so C never converts them itself. test_main checks magnitudes before
// converting the mixed tables to integers, because some entries fit a long but not a word, or
// neither. The long conversions are built for ABIs other than o32. Last come conversions written
// as plain C casts.
#define CVT(fn, insn, To, From)                          \
    static To fn(From a) {                               \
        To r;                                            \
        asm volatile(insn " %0, %1" : "=f"(r) : "f"(a)); \
        return r;                                        \
    }

// Integer results travel in FPU registers as floats of the same width.
CVT(cvt_s_d, "cvt.s.d", float, double)
CVT(cvt_d_s, "cvt.d.s", double, float)
CVT(cvt_s_w, "cvt.s.w", float, float)
CVT(cvt_d_w, "cvt.d.w", double, float)
CVT(round_w_d, "round.w.d", float, double)
CVT(trunc_w_d, "trunc.w.d", float, double)
CVT(ceil_w_d, "ceil.w.d", float, double)
CVT(floor_w_d, "floor.w.d", float, double)
CVT(cvt_w_d, "cvt.w.d", float, double)
CVT(round_w_s, "round.w.s", float, float)
CVT(trunc_w_s, "trunc.w.s", float, float)
CVT(ceil_w_s, "ceil.w.s", float, float)
CVT(floor_w_s, "floor.w.s", float, float)
CVT(cvt_w_s, "cvt.w.s", float, float)
#if _MIPS_SIM != _ABIO32
CVT(cvt_s_l, "cvt.s.l", float, double)
CVT(cvt_d_l, "cvt.d.l", double, double)
CVT(round_l_d, "round.l.d", double, double)
CVT(trunc_l_d, "trunc.l.d", double, double)
CVT(ceil_l_d, "ceil.l.d", double, double)
CVT(floor_l_d, "floor.l.d", double, double)
CVT(cvt_l_d, "cvt.l.d", double, double)
CVT(round_l_s, "round.l.s", double, float)
CVT(trunc_l_s, "trunc.l.s", double, float)
CVT(ceil_l_s, "ceil.l.s", double, float)
CVT(floor_l_s, "floor.l.s", double, float)
CVT(cvt_l_s, "cvt.l.s", double, float)
#endif

static const u64 kD[] = {
    0x0000000000000000ull,  // 0
    0x8000000000000000ull,  // -0
    0x3fe0000000000000ull,  // 0.5
    0xbfe0000000000000ull,  // -0.5
    0x3ff8000000000000ull,  // 1.5
    0x4004000000000000ull,  // 2.5
    0xc004000000000000ull,  // -2.5
    0x400c000000000000ull,  // 3.5
    0x3ff7ffffffffffffull,  // just below 1.5
    0xc00c000000000001ull,  // just beyond -3.5
    0x41dfffffffc00000ull,  // 2^31 - 1
    0xc1e0000000000000ull,  // -2^31
    0x41dfffffff800000ull,  // 2^31 - 2
    0x41d6a2b8f7a3d70aull,  // 1518011358.56
    0x3e112e0be826d695ull,  // 1e-9
    0x36a0000000000000ull,  // below the single range
    0x47efffffe0000000ull,  // single max, exactly
    0x3ff0000010000000ull,  // halfway between two singles
    0x3ff0000030000000ull,  // the other halfway
};

// 0x4effffff is 2147483520, the largest single below 2^31, and 0xcf000000 is exactly -2^31, so
// both ends of the word range are reached.
static const u32 kS[] = {
    0x00000000u, 0x80000000u, 0x3f000000u, 0xbf000000u, 0x3fc00000u, 0x40200000u, 0xc0200000u, 0x40600000u,
    0x3fbfffffu, 0xc0600001u, 0x4effffffu, 0xcf000000u, 0x4b7fffffu, 0x00000001u, 0x7f7fffffu, 0x3dcccccdu,
};

// Words as integers. 0x01000001 is 2^24 + 1, one bit too long for a single, so cvt.s.w must round
// it to 2^24, while cvt.d.w is exact for all of these.
static const u32 kW[] = {0u,          1u,          0xffffffffu, 0x7fffffffu,
                         0x80000000u, 0x01000001u, 0x00ffffffu, 0xfedcba98u};

#if _MIPS_SIM != _ABIO32
// 0x0020000000000001 is 2^53 + 1, which a double cannot hold: cvt.d.l has to round it to 2^53.
static const u64 kL[] = {0ull,
                         1ull,
                         0xffffffffffffffffull,
                         0x7fffffffffffffffull,
                         0x8000000000000000ull,
                         0x0020000000000001ull,
                         0x0000000001000001ull,
                         0xfedcba9876543210ull};
// In range for the long conversions, beyond the word range.
static const u64 kBig[] = {0x43dfffffffffffffull, 0xc3e0000000000000ull, 0x4330000000000001ull,
                           0x4320000000000001ull, 0xc2f0000000000008ull, 0x41f0000000000000ull};
#endif

#define N(a) (int)(sizeof(a) / sizeof((a)[0]))
// Reads back the integer word that a wrapper returned in a float, without a numeric conversion.
#define W(x) rt_bits_s(x)

int test_main(void) {
    for (int i = 0; i < N(kD); i++) {
        double d = rt_double(kD[i]);
        // Needs no range check, as the largest magnitude in kD is exactly the single maximum. The
        // two halfway entries show ties going to even: 1 + 2^-24 becomes 0x3f800000 and 1 + 3 *
        // 2^-24 becomes 0x3f800002.
        rt_line32("cvt.s.d", W(cvt_s_d(d)));
        // With the sign cleared, the bits of finite doubles sort in the same order as their
        // magnitudes, so integer compares can check the range.
        u64 mag = kD[i] & 0x7fffffffffffffffull;
        // Accepts magnitudes up to 2^31 - 1, plus -2^31 by name, because the word range reaches
        // one further on the negative side.
        if (mag <= 0x41dfffffffc00000ull || kD[i] == 0xc1e0000000000000ull) {
            // The four roundings part on values such as -2.5: round, trunc and ceil give -2, floor
            // gives -3. For 2.5, ceil gives 3 and the others 2, since round sends ties to even.
            rt_line32("round.w.d", W(round_w_d(d)));
            rt_line32("trunc.w.d", W(trunc_w_d(d)));
            rt_line32("ceil.w.d", W(ceil_w_d(d)));
            rt_line32("floor.w.d", W(floor_w_d(d)));
            rt_line32("cvt.w.d", W(cvt_w_d(d)));
        }
#if _MIPS_SIM != _ABIO32
        // The bound is 2^63, itself excluded. It drops the single-maximum entry but keeps those
        // too large for a word.
        if (mag < 0x43e0000000000000ull) {
            rt_line64("round.l.d", rt_bits_d(round_l_d(d)));
            rt_line64("trunc.l.d", rt_bits_d(trunc_l_d(d)));
            rt_line64("ceil.l.d", rt_bits_d(ceil_l_d(d)));
            rt_line64("floor.l.d", rt_bits_d(floor_l_d(d)));
            rt_line64("cvt.l.d", rt_bits_d(cvt_l_d(d)));
        }
#endif
    }
    for (int i = 0; i < N(kS); i++) {
        float s = rt_float(kS[i]);
        rt_line64("cvt.d.s", rt_bits_d(cvt_d_s(s)));
        u32 mag = kS[i] & 0x7fffffffu;
        // 0x4f000000 is 2^31 as a single. No single lies between 2147483520 and it, so a strict
        // compare is enough, with -2^31 again let in separately.
        if (mag < 0x4f000000u || kS[i] == 0xcf000000u) {
            rt_line32("round.w.s", W(round_w_s(s)));
            rt_line32("trunc.w.s", W(trunc_w_s(s)));
            rt_line32("ceil.w.s", W(ceil_w_s(s)));
            rt_line32("floor.w.s", W(floor_w_s(s)));
            rt_line32("cvt.w.s", W(cvt_w_s(s)));
        }
#if _MIPS_SIM != _ABIO32
        // 0x5f000000 is 2^63. Of this table, 0x7f7fffff alone falls outside.
        if (mag < 0x5f000000u) {
            rt_line64("round.l.s", rt_bits_d(round_l_s(s)));
            rt_line64("trunc.l.s", rt_bits_d(trunc_l_s(s)));
            rt_line64("ceil.l.s", rt_bits_d(ceil_l_s(s)));
            rt_line64("floor.l.s", rt_bits_d(floor_l_s(s)));
            rt_line64("cvt.l.s", rt_bits_d(cvt_l_s(s)));
        }
#endif
    }
    for (int i = 0; i < N(kW); i++) {
        // Moves the integer's bits unchanged into a float variable; the conversion happens in the
        // wrapper. Word 0xffffffff is -1, so cvt.s.w gives 0xbf800000.
        float w = rt_float(kW[i]);
        rt_line32("cvt.s.w", W(cvt_s_w(w)));
        rt_line64("cvt.d.w", rt_bits_d(cvt_d_w(w)));
    }
#if _MIPS_SIM != _ABIO32
    for (int i = 0; i < N(kL); i++) {
        // Again raw bits, not a number: 0x7fffffffffffffff comes out of cvt.d.l rounded up to
        // 2^63.
        double l = rt_double(kL[i]);
        rt_line32("cvt.s.l", W(cvt_s_l(l)));
        rt_line64("cvt.d.l", rt_bits_d(cvt_d_l(l)));
    }
    // No range check here, so new kBig entries must fit a long. The present ones run from -2^63 to
    // 2^63 - 1024, the largest double below 2^63.
    for (int i = 0; i < N(kBig); i++) {
        double d = rt_double(kBig[i]);
        rt_line64("round.l.d", rt_bits_d(round_l_d(d)));
        rt_line64("floor.l.d", rt_bits_d(floor_l_d(d)));
        rt_line64("cvt.l.d", rt_bits_d(cvt_l_d(d)));
    }
    // The conversions gcc emits from C.
    volatile long long big = -1234567890123ll;
    // Volatile forces the casts to happen at run time. dd truncates to -98765, big survives the
    // trip through double exactly, and the unsigned sum is -1234567988888 modulo 2^64.
    volatile double dd = -98765.4321;
    rt_line64("c.l", (u64)(long long)dd + (u64)(long long)(double)big);
#endif
    volatile int iw = -77;
    volatile float ff = 12.75f;
    volatile double dw = 65535.99;
    // Casts to int truncate toward zero: 12 + 65535 - 77 + 12 = 65482, printed from the word
    // 0xffca.
    rt_line32("c.w", (u32)((int)ff + (int)dw + (int)(float)iw + (int)(double)ff));
    return 3;
}
