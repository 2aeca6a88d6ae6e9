// The three computation units on operands already chosen: ALU, multiplier-
// accumulator and shifter. Shared by the decoded dispatch (dcs_exec.cpp)
// and the word-level entry points (dcs_alu.cpp); included only by the
// sound board's own .cpp files.
#pragma once

#include "sound/dcs_inline.h"

namespace dcs_units {

constexpr uint32_t kAZ = 0x01, kAN = 0x02, kAV = 0x04, kAC = 0x08, kAS = 0x10, kMV = 0x40, kSS = 0x80;

// Minus the number of redundant sign bits of a 16-bit value.
inline int exponent16(uint16_t x) {
    uint32_t d = (x & 0x8000) ? uint16_t(~x) : x;  // leading sign bits become zeros
    int lz = d ? __builtin_clz(d) - 16 : 16;
    return -(lz - 1);
}
}  // namespace dcs_units

DCS_HOT void Dcs::alu_core(uint32_t f, uint32_t x, uint32_t y, bool z) {
    DcsBank& b = state.bank;
    uint32_t c = (state.astat >> 3) & 1;
    uint32_t a = state.astat & state.astat_clear;
    uint32_t r;
    // Adds p + q + cin as 16-bit values, setting AV and AC.
    auto add = [&](uint32_t p, uint32_t q, uint32_t cin) __attribute__((always_inline)) {
        uint32_t s = p + q + cin;
        if (s & 0x10000) a |= dcs_units::kAC;
        if (~(p ^ q) & (p ^ s) & 0x8000) a |= dcs_units::kAV;
        return s & 0xFFFF;
    };
    switch (f) {
        case 0:
            r = y;
            break;
        case 1:
            r = (y + 1) & 0xFFFF;
            if (y == 0x7FFF) a |= dcs_units::kAV;
            if (y == 0xFFFF) a |= dcs_units::kAC;
            break;
        case 2:
            r = add(x, y, c);
            break;
        case 3:
            r = add(x, y, 0);
            break;
        case 4:
            r = ~y & 0xFFFF;
            break;
        case 5:
            r = (0 - y) & 0xFFFF;
            if (y == 0x8000) a |= dcs_units::kAV;
            if (y == 0) a |= dcs_units::kAC;
            break;
        case 6:
            r = add(x, ~y & 0xFFFF, c);
            break;
        case 7:
            r = add(x, ~y & 0xFFFF, 1);
            break;
        case 8:
            r = (y - 1) & 0xFFFF;
            if (y == 0x8000) a |= dcs_units::kAV;
            if (y == 0) a |= dcs_units::kAC;
            break;
        case 9:
            r = add(y, ~x & 0xFFFF, 1);
            break;
        case 10:
            r = add(y, ~x & 0xFFFF, c);
            break;
        case 11:
            r = ~x & 0xFFFF;
            break;
        case 12:
            r = x & y;
            break;
        case 13:
            r = x | y;
            break;
        case 14:
            r = x ^ y;
            break;
        default:
            a &= ~dcs_units::kAS;
            r = x;
            if (x & 0x8000) {
                a |= dcs_units::kAS;
                r = (0 - x) & 0xFFFF;
                if (x == 0x8000) a |= dcs_units::kAV;
            }
            break;
    }
    if (r == 0) a |= dcs_units::kAZ;
    if (r & 0x8000) a |= dcs_units::kAN;
    state.astat = a;
    if (z) {
        b.r[kAF] = uint16_t(r);
    } else if ((state.mstat & 8) && (a & dcs_units::kAV)) {
        b.r[kAR] = (a & dcs_units::kAC) ? 0x8000 : 0x7FFF;
    } else {
        b.r[kAR] = uint16_t(r);
    }
}

// The MAC's operand kinds of function f (1-15): bit 1 set for an X read
// as unsigned, bit 0 for a Y (SS, SU, US, UU).
DCS_HOT constexpr uint32_t dcs_mac_kind(uint32_t f) {
    return f < 4 ? 0 : (f & 3);
}

// A 16-bit operand as the MAC reads it, sign-extended unless unsigned.
DCS_HOT uint32_t dcs_mac_operand(uint32_t v, bool is_unsigned) {
    return is_unsigned ? uint32_t(uint16_t(v)) : uint32_t(int32_t(int16_t(v)));
}

// The product of two operands read by dcs_mac_operand, shifted left by
// `shift` (1, or 0 in integer mode) as a 32-bit value and sign-extended to
// 64 bits.
DCS_HOT uint64_t dcs_mac_product(uint32_t x, uint32_t y, uint32_t shift) {
    return uint64_t(int64_t(int32_t((x * y) << shift)));
}

// The MAC's result for function f (1-15) from MR and the product p.
DCS_HOT uint64_t dcs_mac_sum(uint32_t f, uint64_t mr, uint64_t p) {
    uint64_t r;
    if (f == 1 || (f >= 4 && f <= 7))
        r = p;
    else if (f == 2 || (f >= 8 && f <= 11))
        r = mr + p;
    else
        r = mr - p;
    if (f <= 3) {
        // Unbiased rounding of the result: a low half of exactly 0x8000 rounds
        // to the even upper word.
        bool tie = (r & 0xFFFF) == 0x8000;
        r += 0x8000;
        if (tie) r &= ~0x10000ull;
    }
    return r;
}

// The product's shift in the multiplier mode of mstat.
DCS_HOT uint32_t dcs_mac_shift(uint32_t mstat) {
    return (mstat & 0x10) ? 0 : 1;
}

// The MAC's result for function f (1-15) of x and y with MR holding mr, in
// the multiplier mode of mstat.
DCS_HOT uint64_t dcs_mac_value(uint32_t f, uint32_t xu, uint32_t yu, uint64_t mr, uint32_t mstat) {
    const uint32_t kind = dcs_mac_kind(f);
    const uint32_t x = dcs_mac_operand(xu, kind & 2), y = dcs_mac_operand(yu, kind & 1);
    return dcs_mac_sum(f, mr, dcs_mac_product(x, y, dcs_mac_shift(mstat)));
}

// ASTAT with MV set from a MAC result: bits 31-39 not all equal (neither 0
// nor 0x1FF).
DCS_HOT uint32_t dcs_with_mv(uint32_t astat, uint64_t r) {
    const uint32_t top = uint32_t(r >> 31) & 0x1FF;
    const bool mv = ((top + 1) & 0x1FF) > 1;
    return (astat & ~dcs_units::kMV) | (mv ? dcs_units::kMV : 0);
}

DCS_HOT void Dcs::mac_core(uint32_t f, uint32_t xu, uint32_t yu, bool z) {
    DcsBank& b = state.bank;
    if (f == 0) return;
    const uint64_t r = dcs_mac_value(f, xu, yu, b.mr, state.mstat);
    if (z) {
        b.r[kMF] = uint16_t(r >> 16);
        return;
    }
    state.astat = dcs_with_mv(state.astat, r);
    b.mr = r;
}

DCS_HOT void Dcs::shift_core(uint32_t sf, uint32_t x, int32_t e) {
    DcsBank& b = state.bank;
    uint32_t v;
    switch (sf >> 1) {
        case 0:    // LSHIFT (HI)
        case 1: {  // LSHIFT (LO)
            uint32_t w = (sf >> 1) == 0 ? x << 16 : x;
            if (e >= 32 || e <= -32)
                v = 0;
            else if (e > 0)
                v = w << e;
            else
                v = w >> -e;
            break;
        }
        case 2:    // ASHIFT (HI)
        case 3: {  // ASHIFT (LO)
            int32_t w = (sf >> 1) == 2 ? int32_t(x << 16) : int32_t(int16_t(x));
            if (e <= 0)
                v = uint32_t(w >> (-e < 31 ? -e : 31));
            else if (e < 32)
                v = uint32_t(w) << e;
            else
                v = 0;
            break;
        }
        case 4: {  // NORM (HI)
            uint32_t w = x << 16;
            uint32_t ac = (state.astat >> 3) & 1;
            if (e < -31)
                v = 0;
            else if (e <= 0)
                v = w << -e;
            else if (e <= 32)
                v = uint32_t(int32_t((x << 15) | (ac << 31)) >> (e - 1));
            else
                v = ac ? 0xFFFFFFFFu : 0;
            break;
        }
        case 5: {  // NORM (LO)
            uint32_t w = x;
            if (e < -31)
                v = 0;
            else if (e <= 0)
                v = w << -e;
            else if (e < 32)
                v = w >> e;
            else
                v = 0;
            break;
        }
        default: {
            uint16_t xx = uint16_t(x);
            switch (sf) {
                case 12:  // EXP (HI)
                    b.r[kSE] = uint16_t(int16_t(dcs_units::exponent16(xx)));
                    state.astat = (state.astat & ~dcs_units::kSS) | ((x & 0x8000) ? dcs_units::kSS : 0);
                    break;
                case 13:  // EXP (HIX)
                    if (state.astat & dcs_units::kAV) {
                        b.r[kSE] = 1;
                        state.astat = (state.astat & ~dcs_units::kSS) | ((x & 0x8000) ? 0 : dcs_units::kSS);
                    } else {
                        b.r[kSE] = uint16_t(int16_t(dcs_units::exponent16(xx)));
                        state.astat = (state.astat & ~dcs_units::kSS) | ((x & 0x8000) ? dcs_units::kSS : 0);
                    }
                    break;
                case 14:  // EXP (LO)
                    if (int16_t(b.r[kSE]) == -15) {
                        uint32_t d = (state.astat & dcs_units::kSS) ? uint16_t(~xx) : xx;
                        int lz = d ? __builtin_clz(d) - 16 : 16;
                        b.r[kSE] = uint16_t(int16_t(-15 - lz));
                    }
                    break;
                default: {  // EXPADJ
                    int ex = dcs_units::exponent16(xx);
                    if (ex > int16_t(b.r[kSB])) b.r[kSB] = uint16_t(int16_t(ex));
                    break;
                }
            }
            return;
        }
    }
    if (sf & 1) v |= (uint32_t(b.r[kSR1]) << 16) | b.r[kSR0];
    b.r[kSR0] = uint16_t(v);
    b.r[kSR1] = uint16_t(v >> 16);
}

// The computation of a decoded word whose function N the handler fixes.
// The sanitizer builds run the one copy of compute_any instead of a unit
// expanded into each of the handlers.
template <uint32_t N>
DCS_HOT void Dcs::compute_decoded(const DcsOp& e, bool z) {
#ifdef DCS_LEAN_INLINE
    compute_any(N, e, z);
#else
    const uint32_t x = operand(e.x), y = operand(e.y);
    if constexpr (N < 16)
        alu_core(N, x, y, z);
    else
        mac_core(N - 16, x, y, z);
#endif
}
