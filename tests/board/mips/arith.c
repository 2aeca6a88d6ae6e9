// Integer arithmetic, shifts, compares, 64-bit multiply and divide.
#include "rt.h"

// Runs each ordered pair of these 18 values through 64-bit and 32-bit integer operators, then each
// value alone against constants, and hands the results to mix. The total in g_sum is printed, and
// its low six bits become the exit status. The array is volatile so the compiler must load the
// operands at run time and cannot fold the results.
static volatile s64 vals[] = {0,
                              1,
                              -1,
                              2,
                              -2,
                              7,
                              -7,
                              0x7fffffff,
                              -0x7fffffffLL - 1,
                              0x80000000LL,
                              0xffffffffLL,
                              0x123456789abcdefLL,
                              -0x123456789abcdefLL,
                              0x7fffffffffffffffLL,
                              (s64)0x8000000000000000ULL,
                              1000003,
                              -65536,
                              0x5555aaaa5555aaaaLL};
#define N (sizeof vals / sizeof vals[0])

int main(void) {
    for (unsigned i = 0; i < N; ++i) {
        for (unsigned j = 0; j < N; ++j) {
            s64 a = vals[i], b = vals[j];
            u64 ua = (u64)a, ub = (u64)b;
            s32 a32 = (s32)a, b32 = (s32)b;
            u32 ua32 = (u32)a, ub32 = (u32)b;
            mix(a + b);
            mix(a - b);
            mix((u64)(s64)(s32)(a32 + b32));
            // Subtracts as unsigned so it wraps, then sign-extends the word: 0 - 1 is mixed as
            // 0xffffffffffffffff.
            mix((u64)(s64)(s32)(ua32 - ub32));
            mix(a & b);
            mix(a | b);
            mix(a ^ b);
            mix(~(a | b));
            mix(a < b);
            mix(ua < ub);
            mix(a32 < b32);
            mix(ua * ub);
            // Widening one operand first keeps the full 64-bit product.
            mix((u64)((s64)a32 * b32));
            mix((u64)ua32 * ub32);
            // High half of the product. For a = b = -1 it is 0 here and 0xfffffffffffffffe in the
            // unsigned form below.
            mix((u64)(((__int128)a * b) >> 64));
            mix((u64)(((unsigned __int128)ua * ub) >> 64));
            // C leaves division by zero undefined, and also the minimum divided by -1, whose
            // quotient 2^63 does not fit.
            if (b != 0 && !(b == -1 && a == (s64)0x8000000000000000ULL)) {
                mix(a / b);
                mix(a % b);
            }
            if (ub != 0) {
                mix(ua / ub);
                mix(ua % ub);
            }
            // Tests the truncated words, since a nonzero b such as 0x8000000000000000 has a zero
            // low word.
            if (b32 != 0 && !(b32 == -1 && a32 == (s32)0x80000000)) {
                mix((u64)(s64)(a32 / b32));
                mix((u64)(s64)(a32 % b32));
            }
            if (ub32 != 0) {
                mix(ua32 / ub32);
                mix(ua32 % ub32);
            }
            // Keeps shift counts below the operand width: b = -1 gives 63 and 31.
            unsigned s = (unsigned)b & 63, s32_ = (unsigned)b & 31;
            mix(ua << s);
            mix(ua >> s);
            mix((u64)(a >> s));
            mix((u64)(s64)(s32)(ua32 << s32_));
            mix((u64)(s64)(s32)(ua32 >> s32_));
            mix((u64)(s64)(a32 >> s32_));
            mix(a == b ? 11 : a > b ? 22 : 33);
            mix(a ? (u64)b : 5);
        }
        mix(vals[i] << 3);
        mix(vals[i] >> 40);
        mix((u64)vals[i] >> 33);
        mix(vals[i] + 12345);
        mix(vals[i] ^ 0xf0f0);
        mix(vals[i] | 0x8001);
        mix(vals[i] & 0xff00);
        mix(vals[i] < 100);
        // Differs from the signed compare above for negatives: -1 is below 100 there but not here.
        mix((u64)vals[i] < 100u);
    }
    put_hex(g_sum);
    return (int)(g_sum & 0x3f);
}
