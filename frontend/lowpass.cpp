/*
 * Computes the filter's coefficients for a sample rate and filters samples in place, carrying z1
 * and z2 from one block to the next.
 */
#include "frontend/lowpass.h"

#include <algorithm>
#include <cmath>
#include <numbers>

void LowPass::set_rate(double r) {
    rate = r;
    if (r <= 0) {
        b0 = 1;
        b1 = b2 = a1 = a2 = 0;
        return;
    }
    // At 48000 this is 9000, at 16000 it is 7200, below half the rate.
    double fc = std::min(0.45 * r, 9000.0);
    double w = 2 * std::numbers::pi * fc / r;
    double c = std::cos(w);
    double alpha = std::sin(w) / std::sqrt(2.0);
    double a0 = 1 + alpha;
    b0 = float((1 - c) / 2 / a0);
    b1 = float((1 - c) / a0);
    b2 = float((1 - c) / 2 / a0);
    a1 = float(-2 * c / a0);
    a2 = float((1 - alpha) / a0);
}

void LowPass::process(int16_t* s, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        float x = float(s[i]);
        float y = b0 * x + z1;
        // Uses the old z2, so it must run before z2 is replaced.
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        long v = std::lroundf(y);
        s[i] = int16_t(std::clamp(v, -32768L, 32767L));
    }
}
