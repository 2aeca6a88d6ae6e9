// Output filter in the manner of the cabinet's speakers: a second-order
// Butterworth low-pass (cut-off 0.45 x rate, at most 9 kHz), transposed
// direct form II in single precision. At construction it passes samples
// through unchanged.
#pragma once

#include <cstddef>
#include <cstdint>

struct LowPass {
    double rate = 0;  // the rate the coefficients were made for
    float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    float z1 = 0, z2 = 0;  // state; kept across a rate change

    void set_rate(double rate);
    void process(int16_t* samples, size_t count);
};
