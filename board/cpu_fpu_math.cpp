/*
 * Computes the guest's floating-point arithmetic, conversions and compares on raw register bits,
 * using the host's own float and double for the numeric work. The templates take their constants
 * and types from Single or Double, and the exported functions are thin entries into them or direct
 * casts. NaN operands are caught as integers before any host arithmetic or conversion, so the
 * resulting bits don't depend on how the host passes NaNs along. No state is kept here: arithmetic
 * rounds in the host's current mode, and only the conversions to integer take a mode. Those
 * conversions and the compare accept doubles alone, so singles must be widened first.
 */
#include "board/cpu_fpu_math.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <limits>

// Host floats must be plain IEEE single and double with no excess precision
// (x86-64 SSE, AArch64): the guest sees their exact bits.
static_assert(FLT_EVAL_METHOD == 0, "host float arithmetic keeps excess precision");
static_assert(sizeof(float) == 4 && sizeof(double) == 8);
static_assert(std::numeric_limits<double>::is_iec559 && std::numeric_limits<float>::is_iec559);

namespace {

// Per-format constants and conversions between bits and host values.
struct Single {
    using Bits = uint32_t;
    using Host = float;
    static constexpr Bits kExp = 0x7F800000u;
    static constexpr Bits kFrac = 0x007FFFFFu;
    // Top fraction bit. Setting it quiets a NaN and leaves the sign and the rest of the payload as
    // they were.
    static constexpr Bits kQuiet = 0x00400000u;
    static constexpr Bits kDefaultNan = kFpuDefaultNanS;
};

struct Double {
    using Bits = uint64_t;
    using Host = double;
    static constexpr Bits kExp = 0x7FF0000000000000ull;
    static constexpr Bits kFrac = 0x000FFFFFFFFFFFFFull;
    static constexpr Bits kQuiet = 0x0008000000000000ull;
    static constexpr Bits kDefaultNan = kFpuDefaultNanD;
};

template <class F>
constexpr bool is_nan(typename F::Bits b) {
    // Infinity shares the all-ones exponent, so the fraction decides: 0x7F800000 is infinity,
    // 0x7F800001 a NaN.
    return (b & F::kExp) == F::kExp && (b & F::kFrac) != 0;
}

// A host result that is a NaN with no NaN operand is an invalid operation.
template <class F>
typename F::Bits finish(typename F::Host r) {
    auto b = std::bit_cast<typename F::Bits>(r);
    return is_nan<F>(b) ? F::kDefaultNan : b;
}

enum class Op { Add, Sub, Mul, Div };

template <class F, Op op>
typename F::Bits binary(typename F::Bits a, typename F::Bits b) {
    // The order matters: when both operands are NaN, the first one's sign and payload win.
    // 0x7F800001 comes back as 0x7FC00001.
    if (is_nan<F>(a)) return a | F::kQuiet;
    if (is_nan<F>(b)) return b | F::kQuiet;
    auto x = std::bit_cast<typename F::Host>(a);
    auto y = std::bit_cast<typename F::Host>(b);
    typename F::Host r;
    switch (op) {
        case Op::Add:
            r = x + y;
            break;
        case Op::Sub:
            r = x - y;
            break;
        case Op::Mul:
            r = x * y;
            break;
        default:
            r = x / y;
            break;
    }
    return finish<F>(r);
}

template <class F>
typename F::Bits square_root(typename F::Bits a) {
    if (is_nan<F>(a)) return a | F::kQuiet;
    auto x = std::bit_cast<typename F::Host>(a);
    if (x < 0) return F::kDefaultNan;  // -0 is not below 0 and stays -0
    return finish<F>(std::sqrt(x));
}

// Rounds a finite double to an integral double by the mode, exactly and
// without touching the host's rounding mode.
double round_integral(double v, unsigned mode) {
    switch (mode & 3) {
        case kFpuRoundZero:
            return std::trunc(v);
        case kFpuRoundUp:
            return std::ceil(v);
        case kFpuRoundDown:
            return std::floor(v);
        default:
            break;
    }
    // To nearest, ties to even: 2.5 gives down 2, which is even and stays; -2.5 gives down -3,
    // which is odd, so the result is -2.
    double down = std::floor(v);
    double frac = v - down;  // exact: 0 <= frac < 1
    if (frac < 0.5) return down;
    if (frac > 0.5) return down + 1.0;
    return std::fmod(down, 2.0) == 0.0 ? down : down + 1.0;
}

}  // namespace

uint32_t fpu_add_s(uint32_t a, uint32_t b) {
    return binary<Single, Op::Add>(a, b);
}
uint32_t fpu_sub_s(uint32_t a, uint32_t b) {
    return binary<Single, Op::Sub>(a, b);
}
uint32_t fpu_mul_s(uint32_t a, uint32_t b) {
    return binary<Single, Op::Mul>(a, b);
}
uint32_t fpu_div_s(uint32_t a, uint32_t b) {
    return binary<Single, Op::Div>(a, b);
}
uint32_t fpu_sqrt_s(uint32_t a) {
    return square_root<Single>(a);
}

uint64_t fpu_add_d(uint64_t a, uint64_t b) {
    return binary<Double, Op::Add>(a, b);
}
uint64_t fpu_sub_d(uint64_t a, uint64_t b) {
    return binary<Double, Op::Sub>(a, b);
}
uint64_t fpu_mul_d(uint64_t a, uint64_t b) {
    return binary<Double, Op::Mul>(a, b);
}
uint64_t fpu_div_d(uint64_t a, uint64_t b) {
    return binary<Double, Op::Div>(a, b);
}
uint64_t fpu_sqrt_d(uint64_t a) {
    return square_root<Double>(a);
}

uint32_t fpu_cvt_s_d(uint64_t a) {
    // The shift by 29 drops the fraction from 52 bits to 23. Forcing the quiet bit keeps the
    // result a NaN even when the surviving payload is zero: 0x7FF0000000000001 becomes 0x7FC00000,
    // not infinity.
    if (is_nan<Double>(a)) {
        // Quieted, the payload's top 22 bits kept.
        return uint32_t(a >> 32 & 0x80000000u) | 0x7FC00000u | uint32_t(a >> 29 & 0x3FFFFFu);
    }
    return std::bit_cast<uint32_t>(static_cast<float>(std::bit_cast<double>(a)));
}

uint64_t fpu_cvt_d_s(uint32_t a) {
    if (is_nan<Single>(a)) {
        return uint64_t(a & 0x80000000u) << 32 | 0x7FF8000000000000ull | uint64_t(a & 0x3FFFFFu) << 29;
    }
    return std::bit_cast<uint64_t>(static_cast<double>(std::bit_cast<float>(a)));
}

uint32_t fpu_cvt_s_w(uint32_t a) {
    return std::bit_cast<uint32_t>(static_cast<float>(static_cast<int32_t>(a)));
}

uint64_t fpu_cvt_d_w(uint32_t a) {
    return std::bit_cast<uint64_t>(static_cast<double>(static_cast<int32_t>(a)));
}

uint32_t fpu_cvt_s_l(uint64_t a) {
    // One cast straight to float rounds once; going through double could round twice and change
    // the last bit.
    return std::bit_cast<uint32_t>(static_cast<float>(static_cast<int64_t>(a)));
}

uint64_t fpu_cvt_d_l(uint64_t a) {
    return std::bit_cast<uint64_t>(static_cast<double>(static_cast<int64_t>(a)));
}

uint32_t fpu_to_w(uint64_t d, unsigned mode) {
    double v = std::bit_cast<double>(d);
    if (!std::isfinite(v)) return 0x80000000u;
    double r = round_integral(v, mode);
    // Tested after rounding, and before the cast, which is undefined out of range. To nearest,
    // 2147483647.25 passes as 2147483647, while 2147483647.5 rounds to 2147483648 and yields
    // 0x80000000.
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) return 0x80000000u;
    return static_cast<uint32_t>(static_cast<int32_t>(r));
}

uint64_t fpu_to_l(uint64_t d, unsigned mode) {
    double v = std::bit_cast<double>(d);
    if (!std::isfinite(v)) return 0x8000000000000000ull;
    double r = round_integral(v, mode);
    // The upper bound is strict because the largest int64_t has no exact double; the literal is
    // 2^63 itself, already too large.
    if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) return 0x8000000000000000ull;
    return static_cast<uint64_t>(static_cast<int64_t>(r));
}

bool fpu_compare(uint64_t a, uint64_t b, unsigned cond) {
    double x = std::bit_cast<double>(a);
    double y = std::bit_cast<double>(b);
    // Bit 0 of cond answers for unordered operands, bit 1 for equal, bit 2 for less. With cond 6,
    // 1.0 against 2.0 is true and any NaN gives false; cond 7 is true for a NaN too.
    if (is_nan<Double>(a) || is_nan<Double>(b)) return (cond & 1) != 0;
    return ((cond & 2) && x == y) || ((cond & 4) && x < y);
}
