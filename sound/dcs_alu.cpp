// The three computation units: ALU, multiplier-accumulator and shifter.
#include "sound/dcs.h"

namespace {

constexpr uint32_t kAZ = 0x01, kAN = 0x02, kAV = 0x04, kAC = 0x08, kAS = 0x10, kMV = 0x40, kSS = 0x80;

// Minus the number of redundant sign bits of a 16-bit value.
int exponent16(uint16_t x) {
    uint32_t d = (x & 0x8000) ? uint16_t(~x) : x;  // leading sign bits become zeros
    int lz = d ? __builtin_clz(d) - 16 : 16;
    return -(lz - 1);
}

}  // namespace

uint16_t Dcs::alu_x(uint32_t code) const {
    const DcsBank& b = st.bank;
    switch (code & 7) {
        case 0:
            return b.r[kAX0];
        case 1:
            return b.r[kAX1];
        case 2:
            return b.r[kAR];
        case 3:
            return uint16_t(b.mr);
        case 4:
            return uint16_t(b.mr >> 16);
        case 5:
            return uint16_t(b.mr >> 32);
        case 6:
            return b.r[kSR0];
        default:
            return b.r[kSR1];
    }
}

uint16_t Dcs::mac_x(uint32_t code) const {
    switch (code & 7) {
        case 0:
            return st.bank.r[kMX0];
        case 1:
            return st.bank.r[kMX1];
        default:
            return alu_x(code);
    }
}

void Dcs::alu_op(uint32_t instr, bool z) {
    DcsBank& b = st.bank;
    uint32_t f = (instr >> 13) & 15, yop = (instr >> 11) & 3;
    uint32_t x = alu_x(instr >> 8);
    uint32_t y = yop == 0 ? b.r[kAY0] : yop == 1 ? b.r[kAY1] : yop == 2 ? b.r[kAF] : 0;
    uint32_t c = (st.astat >> 3) & 1;
    uint32_t a = st.astat & st.astat_clear;
    uint32_t r;
    // Adds p + q + cin as 16-bit values, setting AV and AC.
    auto add = [&](uint32_t p, uint32_t q, uint32_t cin) {
        uint32_t s = p + q + cin;
        if (s & 0x10000) a |= kAC;
        if (~(p ^ q) & (p ^ s) & 0x8000) a |= kAV;
        return s & 0xFFFF;
    };
    switch (f) {
        case 0:
            r = y;
            break;
        case 1:
            r = (y + 1) & 0xFFFF;
            if (y == 0x7FFF) a |= kAV;
            if (y == 0xFFFF) a |= kAC;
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
            if (y == 0x8000) a |= kAV;
            if (y == 0) a |= kAC;
            break;
        case 6:
            r = add(x, ~y & 0xFFFF, c);
            break;
        case 7:
            r = add(x, ~y & 0xFFFF, 1);
            break;
        case 8:
            r = (y - 1) & 0xFFFF;
            if (y == 0x8000) a |= kAV;
            if (y == 0) a |= kAC;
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
            a &= ~kAS;
            r = x;
            if (x & 0x8000) {
                a |= kAS;
                r = (0 - x) & 0xFFFF;
                if (x == 0x8000) a |= kAV;
            }
            break;
    }
    if (r == 0) a |= kAZ;
    if (r & 0x8000) a |= kAN;
    st.astat = a;
    if (z) {
        b.r[kAF] = uint16_t(r);
    } else if ((st.mstat & 8) && (a & kAV)) {
        b.r[kAR] = (a & kAC) ? 0x8000 : 0x7FFF;
    } else {
        b.r[kAR] = uint16_t(r);
    }
}

void Dcs::mac_op(uint32_t instr, bool z) {
    DcsBank& b = st.bank;
    uint32_t f = (instr >> 13) & 15, yop = (instr >> 11) & 3;
    if (f == 0) return;
    uint32_t xu = mac_x(instr >> 8);
    uint32_t yu = yop == 0 ? b.r[kMY0] : yop == 1 ? b.r[kMY1] : yop == 2 ? b.r[kMF] : 0;
    uint32_t kind = f < 4 ? 0 : (f & 3);  // SS, SU, US, UU
    int64_t xs = (kind & 2) ? int64_t(xu) : int64_t(int16_t(xu));
    int64_t ys = (kind & 1) ? int64_t(yu) : int64_t(int16_t(yu));
    uint32_t p32 = uint32_t(xs * ys);
    if (!(st.mstat & 0x10)) p32 <<= 1;
    uint64_t p = uint64_t(int64_t(int32_t(p32)));
    uint64_t r;
    if (f == 1 || (f >= 4 && f <= 7))
        r = p;
    else if (f == 2 || (f >= 8 && f <= 11))
        r = b.mr + p;
    else
        r = b.mr - p;
    if (f <= 3) {
        // Unbiased rounding of the result: a low half of exactly 0x8000 rounds
        // to the even upper word.
        bool tie = (r & 0xFFFF) == 0x8000;
        r += 0x8000;
        if (tie) r &= ~0x10000ull;
    }
    if (z) {
        b.r[kMF] = uint16_t(r >> 16);
        return;
    }
    uint32_t top = uint32_t(r >> 31) & 0x1FF;
    if (top != 0 && top != 0x1FF)
        st.astat |= kMV;
    else
        st.astat &= ~kMV;
    b.mr = r;
}

void Dcs::shift_op(uint32_t instr, int32_t e) {
    DcsBank& b = st.bank;
    uint32_t xop = (instr >> 8) & 7;
    uint32_t x = xop <= 1 ? b.r[kSI] : alu_x(xop);
    uint32_t sf = (instr >> 11) & 15;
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
            uint32_t ac = (st.astat >> 3) & 1;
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
                    b.r[kSE] = uint16_t(int16_t(exponent16(xx)));
                    st.astat = (st.astat & ~kSS) | ((x & 0x8000) ? kSS : 0);
                    break;
                case 13:  // EXP (HIX)
                    if (st.astat & kAV) {
                        b.r[kSE] = 1;
                        st.astat = (st.astat & ~kSS) | ((x & 0x8000) ? 0 : kSS);
                    } else {
                        b.r[kSE] = uint16_t(int16_t(exponent16(xx)));
                        st.astat = (st.astat & ~kSS) | ((x & 0x8000) ? kSS : 0);
                    }
                    break;
                case 14:  // EXP (LO)
                    if (int16_t(b.r[kSE]) == -15) {
                        uint32_t d = (st.astat & kSS) ? uint16_t(~xx) : xx;
                        int lz = d ? __builtin_clz(d) - 16 : 16;
                        b.r[kSE] = uint16_t(int16_t(-15 - lz));
                    }
                    break;
                default: {  // EXPADJ
                    int ex = exponent16(xx);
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
