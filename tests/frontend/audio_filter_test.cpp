// The output filter against the analogue Butterworth response carried over
// by the bilinear transform, computed here on its own in double precision.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "frontend/lowpass.h"

namespace {

constexpr double kPi = std::numbers::pi;

// |H| of a second-order Butterworth low-pass with cut-off fc, digitised by
// the bilinear transform pre-warped at fc.
double butterworth_gain(double f, double fc, double rate) {
    double r = std::tan(kPi * f / rate) / std::tan(kPi * fc / rate);
    return 1 / std::sqrt(1 + r * r * r * r);
}

// Amplitude of the filter's steady output for a sine of `f` Hz.
double measured_gain(double f, double rate) {
    LowPass lp;
    lp.set_rate(rate);
    const size_t n = size_t(rate);  // one second
    std::vector<int16_t> s(n);
    for (size_t i = 0; i < n; ++i)
        s[i] = int16_t(std::lround(20000 * std::sin(2 * kPi * f * double(i) / rate)));
    lp.process(s.data(), n);
    // Project the second half onto sine and cosine at f.
    double si = 0, co = 0;
    for (size_t i = n / 2; i < n; ++i) {
        si += s[i] * std::sin(2 * kPi * f * double(i) / rate);
        co += s[i] * std::cos(2 * kPi * f * double(i) / rate);
    }
    return 2 * std::hypot(si, co) / double(n - n / 2) / 20000;
}

TEST(LowPass, CoefficientsAt31250) {
    LowPass lp;
    lp.set_rate(31250);
    EXPECT_NEAR(lp.b0, 0.36647, 5e-5);
    EXPECT_NEAR(lp.b1, 0.73294, 5e-5);
    EXPECT_NEAR(lp.b2, 0.36647, 5e-5);
    EXPECT_NEAR(lp.a1, 0.28037, 5e-5);
    EXPECT_NEAR(lp.a2, 0.18550, 5e-5);
}

TEST(LowPass, ResponseMatchesTheButterworthCurve) {
    struct Case {
        double rate, fc;
    } cases[] = {{31250, 9000}, {48000, 9000}, {16000, 7200}};
    for (const Case& c : cases) {
        for (double f : {200.0, 1000.0, 4000.0, c.fc, 0.9 * c.rate / 2}) {
            double want = butterworth_gain(f, c.fc, c.rate);
            EXPECT_NEAR(measured_gain(f, c.rate), want, 0.01 + 0.02 * want) << c.rate << " Hz, tone " << f;
        }
    }
}

TEST(LowPass, UnityAtZeroHertzAndPassThroughUntilSet) {
    LowPass lp;
    std::vector<int16_t> s(2000, 10000);
    lp.process(s.data(), s.size());
    EXPECT_EQ(s.front(), 10000);  // as constructed: unchanged
    lp.set_rate(31250);
    lp.process(s.data(), s.size());
    EXPECT_EQ(s.back(), 10000);
    LowPass off;
    off.set_rate(0);
    std::vector<int16_t> t = {1, -32768, 32767};
    off.process(t.data(), t.size());
    EXPECT_EQ(t, (std::vector<int16_t>{1, -32768, 32767}));
}

TEST(LowPass, OvershootIsClippedNotWrapped) {
    LowPass lp;
    lp.set_rate(31250);
    std::vector<int16_t> s(400, -32768);
    std::fill(s.begin() + 200, s.end(), 32767);  // a full-scale step overshoots
    lp.process(s.data(), s.size());
    int16_t top = *std::max_element(s.begin() + 200, s.end());
    EXPECT_EQ(top, 32767);
    for (size_t i = 204; i < s.size(); ++i) ASSERT_GT(s[i], 20000) << i;
}

}  // namespace
