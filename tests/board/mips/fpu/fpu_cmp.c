// Every C.cond compare in both formats over pairs that include NaNs, zeros
// of both signs and infinities, and the four BC1 branches on the result
// (the likely forms run their delay slot only when taken).
#include "fpu_rt.h"

// Sets C with the compare, then reads it back through each branch. Bits of
// the result: 1 BC1T taken, 2 BC1F taken, 4 BC1TL taken, 8 BC1FL taken;
// 16, 32 delay slot of BC1TL / BC1FL ran.
#define CMP(fn, insn, T)                  \
    static u32 fn(T a, T b) {             \
        u32 r;                            \
        asm volatile(                     \
            ".set push\n.set noreorder\n" \
            "move %0, $0\n" insn          \
            " %1, %2\n"                   \
            "bc1t 1f\n"                   \
            "nop\n"                       \
            "b 2f\n"                      \
            "nop\n"                       \
            "1: ori %0, %0, 1\n"          \
            "2: bc1f 3f\n"                \
            "nop\n"                       \
            "b 4f\n"                      \
            "nop\n"                       \
            "3: ori %0, %0, 2\n"          \
            "4: bc1tl 5f\n"               \
            "ori %0, %0, 16\n"            \
            "b 6f\n"                      \
            "nop\n"                       \
            "5: ori %0, %0, 4\n"          \
            "6: bc1fl 7f\n"               \
            "ori %0, %0, 32\n"            \
            "b 8f\n"                      \
            "nop\n"                       \
            "7: ori %0, %0, 8\n"          \
            "8:\n"                        \
            ".set pop\n"                  \
            : "=&r"(r)                    \
            : "f"(a), "f"(b));            \
        return r;                         \
    }

#define BOTH(c) CMP(c##_d, "c." #c ".d", double) CMP(c##_s, "c." #c ".s", float)
// clang-format off
BOTH(f) BOTH(un) BOTH(eq) BOTH(ueq) BOTH(olt) BOTH(ult) BOTH(ole) BOTH(ule)
BOTH(sf) BOTH(ngle) BOTH(seq) BOTH(ngl) BOTH(lt) BOTH(nge) BOTH(le) BOTH(ngt)
    // clang-format on

    typedef u32 (*CmpD)(double, double);
typedef u32 (*CmpS)(float, float);
static const CmpD kCmpD[16] = {f_d,  un_d,   eq_d,  ueq_d, olt_d, ult_d, ole_d, ule_d,
                               sf_d, ngle_d, seq_d, ngl_d, lt_d,  nge_d, le_d,  ngt_d};
static const CmpS kCmpS[16] = {f_s,  un_s,   eq_s,  ueq_s, olt_s, ult_s, ole_s, ule_s,
                               sf_s, ngle_s, seq_s, ngl_s, lt_s,  nge_s, le_s,  ngt_s};

static const u64 kD[] = {
    0x0000000000000000ull, 0x8000000000000000ull, 0x3ff0000000000000ull,
    0x4000000000000000ull, 0xbff0000000000000ull, 0x0000000000000001ull,
    0x7ff0000000000000ull, 0xfff0000000000000ull, 0x7ff4000000000000ull,
};
static const u32 kS[] = {
    0x00000000u, 0x80000000u, 0x3f800000u, 0x40000000u, 0xbf800000u,
    0x00000001u, 0x7f800000u, 0xff800000u, 0x7fa00000u,
};

#define N(a) (int)(sizeof(a) / sizeof((a)[0]))

int test_main(void) {
    u32 sum = 0;
    for (int c = 0; c < 16; c++) {
        for (int i = 0; i < N(kD); i++) {
            u32 line = 0;
            for (int j = 0; j < N(kD); j++) {
                u32 r = kCmpD[c](rt_double(kD[i]), rt_double(kD[j]));
                line = line << 3 ^ r ^ (line >> 29);
                sum += r;
            }
            rt_line32("c.d", line);
        }
        for (int i = 0; i < N(kS); i++) {
            u32 line = 0;
            for (int j = 0; j < N(kS); j++) {
                u32 r = kCmpS[c](rt_float(kS[i]), rt_float(kS[j]));
                line = line << 3 ^ r ^ (line >> 29);
                sum += r;
            }
            rt_line32("c.s", line);
        }
    }
    rt_line32("sum", sum);
    // Compares as gcc compiles them from C.
    volatile double x = 1.25, y = -3.0;
    volatile float p = 2.0f, q = 2.0f;
    int k = (x < y) + 2 * (x >= y) + 4 * (p == q) + 8 * (p != q) + 16 * (x <= x);
    rt_line32("c", (u32)k);
    return (int)(sum & 0x7f);
}
