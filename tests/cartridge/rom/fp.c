/* Floating-point work of the cartridge: a little numeric loop in single and
 * double precision with square roots, divisions and conversions. Compiled
 * into the program ROM and into the host tests, which compare the bits. */
#include "cart_shared.h"

static uint32_t bits_f(float f) {
    union {
        float f;
        uint32_t u;
    } v;
    v.f = f;
    return v.u;
}

static uint32_t bits_lo(double d) {
    union {
        double d;
        uint32_t u[2];
    } v;
    v.d = d;
    return v.u[0] ^ (v.u[1] * 3u);
}

uint32_t cart_fp_work(uint32_t seed) {
    volatile double x = (double)(int32_t)seed / 1000.0;
    volatile float f = (float)seed * 0.25f;
    uint32_t sum = 0;
    for (int i = 1; i <= 24; i++) {
        double d = x * (double)i + 1.0 / (double)i;
        double r = __builtin_sqrt(d);
        float g = f / (float)i - (float)r;
        int32_t t = (int32_t)(d * 16.0);
        sum = cart_sum16(sum, bits_lo(r)) ^ bits_f(g) ^ (uint32_t)t;
        sum += (r < (double)g) ? 1u : 7u;
        x = r + 0.5;
        f = g * 1.5f;
    }
    return sum;
}
