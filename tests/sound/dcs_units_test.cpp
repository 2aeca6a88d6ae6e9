// ALU, MAC and shifter: whole DSP programs against plain C++ arithmetic.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/sound/dcs_rig.h"

using namespace dsp;

namespace {

constexpr uint32_t kAZ = 1, kAN = 2, kAV = 4, kAC = 8, kAS = 0x10, kMV = 0x40, kSS = 0x80;

struct AluRef {
    uint16_t r;
    uint32_t flags;  // AZ AN AV AC AS
};

bool out16(long v) {
    return v < -32768 || v > 32767;
}

// Reference results by plain integer arithmetic.
AluRef alu_ref(Amf f, uint16_t x, uint16_t y, int c) {
    long sx = int16_t(x), sy = int16_t(y);
    long r = 0;
    uint32_t fl = 0;
    auto add = [&](long a, long b, long sa, long sb, long cin) {  // unsigned a + b + cin
        r = a + b + cin;
        if (r > 0xFFFF) fl |= kAC;
        if (out16(sa + sb + cin)) fl |= kAV;
    };
    auto sub = [&](long a, long b, long sa, long sb, long cin) {  // a - b + cin - 1
        r = a - b + cin - 1;
        if (r >= 0) fl |= kAC;
        if (out16(sa - sb + cin - 1)) fl |= kAV;
    };
    switch (f) {
        case ALU_Y:
            r = y;
            break;
        case ALU_Y_INC:
            r = y + 1;
            if (out16(sy + 1)) fl |= kAV;
            if (r > 0xFFFF) fl |= kAC;
            break;
        case ALU_ADDC:
            add(x, y, sx, sy, c);
            break;
        case ALU_ADD:
            add(x, y, sx, sy, 0);
            break;
        case ALU_NOT_Y:
            r = ~y;
            break;
        case ALU_NEG_Y:
            r = -sy;
            if (out16(-sy)) fl |= kAV;
            if (y == 0) fl |= kAC;
            break;
        case ALU_SUBC:
            sub(x, y, sx, sy, c);
            break;
        case ALU_SUB:
            sub(x, y, sx, sy, 1);
            break;
        case ALU_Y_DEC:
            r = sy - 1;
            if (out16(sy - 1)) fl |= kAV;
            if (y == 0) fl |= kAC;  // the board's Y - 1 carries only from 0
            break;
        case ALU_RSUB:
            sub(y, x, sy, sx, 1);
            break;
        case ALU_RSUBC:
            sub(y, x, sy, sx, c);
            break;
        case ALU_NOT_X:
            r = ~x;
            break;
        case ALU_AND:
            r = x & y;
            break;
        case ALU_OR:
            r = x | y;
            break;
        case ALU_XOR:
            r = x ^ y;
            break;
        default:
            r = sx < 0 ? -sx : sx;
            if (sx < 0) fl |= kAS;
            if (x == 0x8000) fl |= kAV;
            break;
    }
    uint16_t r16 = uint16_t(r);
    if (r16 == 0) fl |= kAZ;
    if (r16 & 0x8000) fl |= kAN;
    return {r16, fl};
}

constexpr uint16_t kEdge[] = {0x0000, 0x0001, 0x7FFF, 0x8000, 0x8001, 0xFFFF, 0x1234, 0xC000};

}  // namespace

class AluFlags : public ::testing::TestWithParam<Amf> {};

TEST_P(AluFlags, EdgeOperandsMatchIntegerArithmetic) {
    Amf f = GetParam();
    struct Case {
        uint16_t x, y;
        int c;
    };
    std::vector<Case> cases;
    for (uint16_t x : kEdge)
        for (uint16_t y : kEdge)
            for (int c = 0; c < 2; c++) cases.push_back({x, y, c});
    Program p;
    uint32_t k = 0;
    for (const Case& c : cases) {
        // AS set beforehand shows which functions leave it alone.
        p.emit(ldi(AX0, c.x), ldi(AY0, c.y), ld(ASTAT, (c.c ? kAC : 0) | kAS), comp(f, X_AX0, Y_AY0),
               dm_wr(dreg(AR), 0x0000 + k), dm_wr(ASTAT, 0x0400 + k));
        k++;
    }
    p.emit(idle());
    auto dcs = rig_run(p, 40000);
    for (size_t n = 0; n < cases.size(); n++) {
        const Case& c = cases[n];
        AluRef want = alu_ref(f, c.x, c.y, c.c);
        if (f != ALU_ABS) want.flags |= kAS;
        uint16_t ar = uint16_t(dcs->state.eram[n] >> 8);
        uint32_t flags = (dcs->state.eram[0x400 + n] >> 8) & 0x1F;
        EXPECT_EQ(ar, want.r) << std::hex << "x=" << c.x << " y=" << c.y << " c=" << c.c;
        EXPECT_EQ(flags, want.flags) << std::hex << "x=" << c.x << " y=" << c.y << " c=" << c.c;
    }
}

INSTANTIATE_TEST_SUITE_P(AllFunctions, AluFlags,
                         ::testing::Values(ALU_Y, ALU_Y_INC, ALU_ADDC, ALU_ADD, ALU_NOT_Y, ALU_NEG_Y,
                                           ALU_SUBC, ALU_SUB, ALU_Y_DEC, ALU_RSUB, ALU_RSUBC, ALU_NOT_X,
                                           ALU_AND, ALU_OR, ALU_XOR, ALU_ABS));

TEST(Alu, ConstantYOperandAndFeedbackAndSaturation) {
    Program p;
    p.emit(ld(ASTAT, 0), comp(ALU_Y_INC, X_AX0, Y_ZERO), dm_wr(ASTAT, 0x3800));  // 1, no flag
    p.emit(comp(ALU_NEG_Y, X_AX0, Y_ZERO), dm_wr(ASTAT, 0x3801));                // 0, AZ AC
    p.emit(comp(ALU_Y_DEC, X_AX0, Y_ZERO), dm_wr(ASTAT, 0x3802), dm_wr(dreg(AR), 0x3803));
    // Z: the result goes to AF, AR stays.
    p.emit(ldi(AR, 0x5555), ldi(AX0, 3), ldi(AY0, 4), comp(ALU_ADD, X_AX0, Y_AY0, T, true));
    p.emit(move(dreg(AX1), dreg(AR)));
    // AR saturation: 0x7FFF + 1 overflows to 0x7FFF; -0x8000 - 1 to 0x8000.
    p.emit(mode(AR_SAT, true), ldi(AX0, 0x7FFF), ldi(AY0, 1), comp(ALU_ADD, X_AX0, Y_AY0),
           dm_wr(dreg(AR), 0x3804), dm_wr(ASTAT, 0x3805));
    p.emit(ldi(AX0, 0x8000), comp(ALU_SUB, X_AX0, Y_AY0), dm_wr(dreg(AR), 0x3806));
    // AV latch: a later harmless add keeps AV and so saturates too.
    p.emit(mode(AV_LATCH, true), ldi(AX0, 0x7FFF), comp(ALU_ADD, X_AX0, Y_AY0), ldi(AX0, 1),
           comp(ALU_ADD, X_AX0, Y_AY0), dm_wr(dreg(AR), 0x3807), idle());
    auto d = rig_run(p);
    const uint16_t* m = d->state.dram;
    EXPECT_EQ(m[0] & 0xF, 0u);
    EXPECT_EQ(m[1] & 0xF, kAZ | kAC);
    EXPECT_EQ(m[2] & 0xF, kAN | kAC);
    EXPECT_EQ(m[3], 0xFFFF);
    EXPECT_EQ(d->state.bank.r[kAF], 7);
    EXPECT_EQ(d->state.bank.r[kAX1], 0x5555);
    EXPECT_EQ(m[4], 0x7FFF);
    EXPECT_EQ(m[5] & 0xF, kAV | kAN);
    EXPECT_EQ(m[6], 0x8000);
    EXPECT_EQ(m[7], 0x7FFF);
}

// Signed 32/16 division: DIVS then fifteen DIVQ, as DSP programs divide.
TEST(Alu, DivisionMatchesIntegerDivision) {
    struct Case {
        int32_t num;
        int16_t den;
    } cases[] = {{100, 7},    {32767, 2},         {1, 3}, {30000, 30001}, {-100, 7}, {100, -7},
                 {-999, -10}, {12345 * 2, 12346}, {0, 5}};
    Program p;
    int k = 0;
    for (const Case& c : cases) {
        uint32_t n = uint32_t(c.num) << 1;  // the quotient comes back one bit up
        p.emit(ldi(AY1, int32_t(n >> 16)), ldi(AY0, int32_t(n & 0xFFFF)), ldi(AX0, c.den),
               divs(X_AX0, Y_AY1));
        for (int i = 0; i < 15; i++) p.emit(divq(X_AX0));
        p.emit(dm_wr(dreg(AY0), 0x3800 + k));
        k++;
    }
    p.emit(idle());
    auto d = rig_run(p);
    for (int i = 0; i < k; i++) {
        const Case& c = cases[i];
        int q = c.num / c.den;
        // Non-restoring division rounds a negative quotient one step down when the
        // remainder is not zero.
        if ((c.num < 0) != (c.den < 0) && c.num % c.den != 0) q -= 1;
        EXPECT_EQ(int16_t(d->state.dram[i]), q) << c.num << " / " << c.den;
    }
}

TEST(Mac, DotProductMatchesSumOfProducts) {
    std::mt19937 rng(7);
    const int n = 48;
    std::vector<int16_t> a(n), b(n);
    for (int i = 0; i < n; i++) {
        a[i] = int16_t(rng());
        b[i] = int16_t(rng());
    }
    a[3] = b[3] = int16_t(0x8000);  // -1 * -1 in fractional mode wraps to -1
    Program p;
    p.ref(jump(0), "start").org(0x10).at("start");
    p.emit(ld(I(0), 0x3800), ld(M(0), 1), ld(L(0), 0));
    for (int i = 0; i < n; i++) p.emit(dm_imm(0, 0, a[i]));
    p.emit(ld(I(0), 0x3800), ld(M(4), 1), ld(L(4), 0)).ref(ld(I(4), 0), "ytab");
    p.emit(ldi(MR0, 0), ldi(MR1, 0), ldi(MR2, 0), ld(CNTR, n - 1));
    p.emit(dual(MAC_NONE, 0, 0, 2, 2, 0, 0, 0, 0));  // MX0, MY0 = first pair
    p.ref(do_until(0, CE), "last").at("last").emit(dual(MAC_ADD_SS, X_MX0, Y_MY0, 2, 2, 0, 0, 0, 0));
    p.emit(comp(MAC_ADD_SS, X_MX0, Y_MY0), idle());
    p.at("ytab");
    for (int i = 0; i < n; i++) p.emit(uint32_t(uint16_t(b[i])) << 8);
    auto d = rig_run(p);
    int64_t want = 0;
    for (int i = 0; i < n; i++) want += int64_t(int32_t(uint32_t(int32_t(a[i]) * b[i]) << 1));
    EXPECT_EQ(int64_t(d->state.bank.mr), want);
    uint32_t top = uint32_t(uint64_t(want) >> 31) & 0x1FF;
    EXPECT_EQ((d->state.astat & kMV) != 0, top != 0 && top != 0x1FF);
}

TEST(Mac, OperandKindsRoundingAndSaturation) {
    Program p;
    // UU 0xFFFF * 0xFFFF in integer mode: 0xFFFE0001 as a signed 32-bit value.
    p.emit(mode(M_MODE, true), ldi(MX0, 0xFFFF), ldi(MY0, 0xFFFF), comp(MAC_MUL_UU, X_MX0, Y_MY0),
           dm_wr(ASTAT, 0x3800), move(dreg(AX0), dreg(MR0)), move(dreg(AX1), dreg(MR1)),
           move(dreg(AY0), dreg(MR2)));
    // SU: -1 * 0xFFFF = -65535.
    p.emit(ldi(MX1, 0xFFFF), ldi(MY1, 0xFFFF), comp(MAC_MUL_SU, X_MX1, Y_MY1), dm_wr(dreg(MR0), 0x3801),
           dm_wr(dreg(MR1), 0x3802), dm_wr(dreg(MR2), 0x3803));
    // Rounding: 1 * 0x4000 gives the product 0x8000; after adding 0x8000 bit 16
    // is cleared (MR1 1 rounds to the even 0).
    p.emit(mode(M_MODE, false), ldi(MX0, 0x0001), ldi(MY0, 0x4000), ldi(MR0, 0), ldi(MR1, 0), ldi(MR2, 0),
           comp(MAC_MUL_RND, X_MX0, Y_MY0), dm_wr(dreg(MR0), 0x3804), dm_wr(dreg(MR1), 0x3805));
    // MR + X*Y (RND) rounds the sum: 0x7FFE + 2 has the low half 0x8000 and
    // rounds to the even 0, although the product 2 is no tie; MR = 1 plus the
    // product 0x8000 is no tie and rounds up to 1, although the product is.
    p.emit(ldi(MR0, 0x7FFE), ldi(MR1, 0), ldi(MR2, 0), ldi(MX0, 1), ldi(MY0, 0x0001),
           comp(MAC_ADD_RND, X_MX0, Y_MY0), dm_wr(dreg(MR0), 0x3806), dm_wr(dreg(MR1), 0x3807));
    p.emit(ldi(MR0, 1), ldi(MR1, 0), ldi(MR2, 0), ldi(MX0, 0x4000), ldi(MY0, 0x0001),
           comp(MAC_ADD_RND, X_MX0, Y_MY0), dm_wr(dreg(MR1), 0x380C));
    // MR - X*Y (RND): 0x18000 - 0x10000 leaves the tie 0x8000, rounded to even.
    p.emit(ldi(MR0, 0x8000), ldi(MR1, 1), ldi(MR2, 0), ldi(MX0, 0x4000), ldi(MY0, 0x0002),
           comp(MAC_SUB_RND, X_MX0, Y_MY0), dm_wr(dreg(MR1), 0x380D));
    // Overflow into MR2 sets MV; saturation clamps to the largest positive.
    p.emit(mode(M_MODE, false), ldi(MR2, 0x0000), ldi(MR1, 0x7FFF), ldi(MR0, 0xFFFF), ldi(MX0, 0x4000),
           ldi(MY0, 0x4000), comp(MAC_ADD_SS, X_MX0, Y_MY0), dm_wr(ASTAT, 0x3808), sat_mr(),
           dm_wr(dreg(MR2), 0x3809), dm_wr(dreg(MR1), 0x380A), dm_wr(dreg(MR0), 0x380B));
    // Z: the result's middle word goes to MF and MR stays.
    p.emit(ldi(MX0, 0x2000), ldi(MY0, 0x0004), comp(MAC_MUL_SS, X_MX0, Y_MY0, T, true), idle());
    auto d = rig_run(p);
    const uint16_t* m = d->state.dram;
    EXPECT_EQ(m[0] & kMV, 0u);
    EXPECT_EQ(d->state.bank.r[kAX0], 0x0001);
    EXPECT_EQ(d->state.bank.r[kAX1], 0xFFFE);
    EXPECT_EQ(d->state.bank.r[kAY0], 0xFFFF);
    int64_t su = int16_t(m[3]) * 65536LL * 65536LL + m[2] * 65536LL + m[1];
    EXPECT_EQ(su, -65535);
    EXPECT_EQ(m[4], 0x0000);
    EXPECT_EQ(m[5], 0x0000);
    EXPECT_EQ(m[6], 0x0000);
    EXPECT_EQ(m[7], 0x0000);
    EXPECT_EQ(m[12], 0x0001);
    EXPECT_EQ(m[13], 0x0000);
    EXPECT_NE(m[8] & kMV, 0u);
    EXPECT_EQ(m[9], 0x0000);
    EXPECT_EQ(m[10], 0x7FFF);
    EXPECT_EQ(m[11], 0xFFFF);
    EXPECT_EQ(d->state.bank.r[kMF], 0x0001);
    EXPECT_EQ(d->state.bank.mr & 0xFFFFFFFFFFFFull, 0x00007FFFFFFFull);
}

TEST(Mac, RegisterWritesToMrParts) {
    Program p;
    p.emit(ldi(MR0, 0x1111), ldi(MR1, 0x8000), dm_wr(dreg(MR2), 0x3800), ldi(MR2, 0x0180),
           dm_wr(dreg(MR2), 0x3801), dm_wr(dreg(MR0), 0x3802), idle());
    auto d = rig_run(p);
    EXPECT_EQ(d->state.dram[0], 0xFFFF);
    EXPECT_EQ(d->state.dram[1], 0xFF80);
    EXPECT_EQ(d->state.dram[2], 0x1111);
}

namespace {
// Leading bits equal to bit 15, counted one by one.
int sign_bits(uint16_t x) {
    int n = 0;
    for (int b = 15; b >= 0 && ((x >> b) & 1) == (x >> 15); b--) n++;
    return n;
}
}  // namespace

TEST(Shifter, ExpAndNormAgainstBitCounting) {
    const uint16_t xs[] = {0x0000, 0x0001, 0x4000, 0x2000, 0x7FFF, 0x8000, 0xFFFF,
                           0xFFFE, 0xC000, 0x0F00, 0xF0F0, 0x00FF, 0x1234};
    Program p;
    int k = 0;
    for (uint16_t x : xs) {
        p.emit(ldi(SI, x), shift_cond(EXP_HI, X_SI), dm_wr(dreg(SE), 0x3800 + 3 * k),
               shift_cond(NORM_HI, X_SI), dm_wr(dreg(SR1), 0x3801 + 3 * k), dm_wr(dreg(SR0), 0x3802 + 3 * k));
        k++;
    }
    p.emit(ld(SB, -16));
    for (uint16_t x : xs) p.emit(ldi(SI, x), shift_cond(EXPADJ, X_SI));
    p.emit(idle());
    auto d = rig_run(p);
    int best = -16;
    for (int i = 0; i < k; i++) {
        uint16_t x = xs[i];
        int e = -(sign_bits(x) - 1);
        best = std::max(best, e);
        EXPECT_EQ(int16_t(d->state.dram[3 * i]), e) << std::hex << x;
        // NORM by that exponent shifts left by the redundant sign bits.
        uint32_t want = uint32_t(x) << 16 << (-e);
        EXPECT_EQ(d->state.dram[3 * i + 1], uint16_t(want >> 16)) << std::hex << x;
        EXPECT_EQ(d->state.dram[3 * i + 2], uint16_t(want)) << std::hex << x;
    }
    EXPECT_EQ(int16_t(d->state.bank.r[kSB]), best);
}

TEST(Shifter, ShiftEdgesAndOrForm) {
    Program p;
    p.emit(ldi(SI, 0x8001), shift_imm(LSHIFT_HI, X_SI, -16), dm_wr(dreg(SR1), 0x3800),
           dm_wr(dreg(SR0), 0x3801));
    p.emit(shift_imm(LSHIFT_HI, X_SI, 32), dm_wr(dreg(SR1), 0x3802), dm_wr(dreg(SR0), 0x3803));
    p.emit(ldi(SI, 0x8000), shift_imm(ASHIFT_LO, X_SI, -40), dm_wr(dreg(SR1), 0x3804),
           dm_wr(dreg(SR0), 0x3805));
    // Double-precision shift: high word then OR in the low word.
    p.emit(ldi(SI, 0x0123), shift_imm(LSHIFT_HI, X_SI, 4), ldi(SI, 0x4567), shift_imm(LSHIFT_LO_OR, X_SI, 4),
           dm_wr(dreg(SR1), 0x3806), dm_wr(dreg(SR0), 0x3807));
    // EXP forms in the immediate shift do nothing.
    p.emit(ldi(SE, 5), shift_imm(EXP_HI, X_SI, 0), dm_wr(dreg(SE), 0x3808), idle());
    auto d = rig_run(p);
    const uint16_t* m = d->state.dram;
    EXPECT_EQ(m[0], 0x0000);
    EXPECT_EQ(m[1], 0x8001);
    EXPECT_EQ(m[2], 0);
    EXPECT_EQ(m[3], 0);
    EXPECT_EQ(m[4], 0xFFFF);
    EXPECT_EQ(m[5], 0xFFFF);
    EXPECT_EQ(m[6], 0x1234);
    EXPECT_EQ(m[7], 0x5670);
    EXPECT_EQ(m[8], 5);
}

TEST(Shifter, BlockExponentAcrossWords) {
    // EXP (HI) of the high word, then EXP (LO) of the low word when the high
    // word is all sign: the exponent of the 32-bit value.
    const uint32_t vs[] = {0x00000001, 0x0000F000, 0xFFFF0FFF, 0x00000000, 0x00012345};
    Program p;
    int k = 0;
    for (uint32_t v : vs) {
        p.emit(ldi(AX0, int32_t(v >> 16)), ldi(AX1, int32_t(v & 0xFFFF)), move(dreg(SI), dreg(AX0)),
               shift_cond(EXP_HI, X_SI), move(dreg(SI), dreg(AX1)), shift_cond(EXP_LO, X_SI),
               dm_wr(dreg(SE), 0x3800 + k));
        k++;
    }
    p.emit(idle());
    auto d = rig_run(p);
    for (int i = 0; i < k; i++) {
        uint32_t v = vs[i];
        int n = 0;
        for (int b = 31; b >= 0 && ((v >> b) & 1) == (v >> 31); b--) n++;
        EXPECT_EQ(int16_t(d->state.dram[i]), -(n - 1)) << std::hex << v;
    }
    (void)kSS;
}

// Sources are read before any destination is written; the transfer's
// destination is written last.
TEST(Order, TransferWinsAndSourcesAreReadFirst) {
    Program p;
    p.emit(ld(I(0), 0x3800), ld(M(0), 0), ld(L(0), 0), dm_imm(0, 0, 0x0AAA), ldi(AX0, 5), ldi(AY0, 6),
           ldi(AR, 0x0777));
    p.emit(comp_dm(ALU_ADD, X_AX0, Y_AY0, AR, 0, 0, false), move(dreg(MX0), dreg(AR)));
    p.emit(ldi(AR, 0x0777), comp_move(ALU_ADD, X_AX0, Y_AY0, AX1, AR), move(dreg(MX1), dreg(AR)));
    p.emit(comp_move(ALU_ADD, X_AX0, Y_AY0, AR, AY0), move(dreg(MY0), dreg(AR)));
    // The dual read replaces AX0 after the computation has used the old value.
    p.emit(ld(I(4), 0x0900), ld(M(4), 0), ld(L(4), 0), dual(ALU_ADD, X_AX0, Y_AY0, 0, 0, 0, 0, 0, 0),
           move(dreg(MY1), dreg(AR)), idle());
    auto d = rig_run(p);
    EXPECT_EQ(d->state.bank.r[kMX0], 0x0AAA);
    EXPECT_EQ(d->state.bank.r[kAX1], 0x0777);
    EXPECT_EQ(d->state.bank.r[kMX1], 11);
    EXPECT_EQ(d->state.bank.r[kMY0], 6);
    EXPECT_EQ(d->state.bank.r[kMY1], 5 + 6);
    EXPECT_EQ(d->state.bank.r[kAX0], 0x0AAA);
    EXPECT_EQ(d->state.bank.r[kAY0], 0);
}

// Every form that moves a value into a data register, into each register
// a write does more than store: SE and MR2 take the low 8 bits sign-extended,
// MR1 sign-extends into MR2, MR0 changes alone.
TEST(Transfers, SpecialDestinationsOfEveryTransferForm) {
    constexpr uint16_t kV = 0x80F0;
    struct Form {
        const char* name;
        uint32_t (*word)(D dst);
    };
    const Form forms[] = {
        {"move", [](D dst) { return comp_move(ALU_ADD, X_AX1, Y_AY1, dst, AX0); }},
        {"load", [](D dst) { return ldi(dst, kV); }},
        {"dm1", [](D dst) { return comp_dm(ALU_ADD, X_AX1, Y_AY1, dst, 0, 0, false); }},
        {"dm2", [](D dst) { return comp_dm(ALU_ADD, X_AX1, Y_AY1, dst, 4, 4, false); }},
        {"pm", [](D dst) { return comp_pm(ALU_ADD, X_AX1, Y_AY1, dst, 5, 5, false); }},
    };
    struct Case {
        D dst;
        uint16_t se, mr0, mr1, mr2;  // expected afterwards
    };
    // Before: SE 5, MR0 0x1111, MR1 0x2222, MR2 0x0033.
    const Case cases[] = {
        {SE, 0xFFF0, 0x1111, 0x2222, 0x0033},
        {MR0, 5, kV, 0x2222, 0x0033},
        {MR1, 5, 0x1111, kV, 0xFFFF},
        {MR2, 5, 0x1111, 0x2222, 0xFFF0},
    };
    for (const Form& f : forms) {
        for (const Case& c : cases) {
            Program p;
            p.emit(ld(I(0), 0x3800), ld(M(0), 0), ld(L(0), 0), ld(I(4), 0x3800), ld(M(4), 0), ld(L(4), 0),
                   ld(I(5), 0x0A00), ld(M(5), 0), ld(L(5), 0), ldi(AX0, kV), dm_wr(dreg(AX0), 0x3800),
                   dm_wr(dreg(AX0), 0x0200));
            p.emit(ldi(SE, 5), ldi(MR0, 0x1111), ldi(MR1, 0x2222), ldi(MR2, 0x0033), f.word(c.dst));
            // Read back through the registers' own reads: MR parts as moves.
            p.emit(move(dreg(MX0), dreg(MR0)), move(dreg(MX1), dreg(MR1)), move(dreg(MY0), dreg(MR2)),
                   idle());
            auto d = rig_run(p);
            const DcsBank& b = d->state.bank;
            SCOPED_TRACE(std::string(f.name) + " into register " + std::to_string(int(c.dst)));
            EXPECT_EQ(b.r[kSE], c.se);
            EXPECT_EQ(b.r[kMX0], c.mr0);
            EXPECT_EQ(b.r[kMX1], c.mr1);
            EXPECT_EQ(b.r[kMY0], c.mr2);
            EXPECT_EQ(uint16_t(b.mr >> 32), c.mr2);
        }
    }
}

TEST(Banks, SecondaryRegisterBankSwapsWhole) {
    Program p;
    p.emit(ldi(AX0, 1), ldi(MR0, 0x1111), ld(SB, 3), mode(SEC_REG, true), ldi(AX0, 2), ldi(MR0, 0x2222),
           ld(SB, -4), move(dreg(AY1), dreg(AX0)), mode(SEC_REG, false), ld(MSTAT, 1), ld(MSTAT, 0), idle());
    auto d = rig_run(p);
    EXPECT_EQ(d->state.bank.r[kAX0], 1);
    EXPECT_EQ(uint16_t(d->state.bank.mr), 0x1111);
    EXPECT_EQ(d->state.bank.r[kSB], 3);
    EXPECT_EQ(d->state.alt.r[kAX0], 2);
    EXPECT_EQ(uint16_t(d->state.alt.mr), 0x2222);
    EXPECT_EQ(int16_t(d->state.alt.r[kSB]), -4);
    EXPECT_EQ(d->state.alt.r[kAY1], 2);
    EXPECT_EQ(d->state.mstat_applied, 0u);
}

// Shifts and computations combined with memory transfers, through both
// DAGs and both memories.
TEST(Transfers, ShiftsAndComputationsWithMemory) {
    Program p;
    p.emit(ld(I(1), 0x3810), ld(M(1), 1), ld(L(1), 0), ld(I(5), 0x3820), ld(M(5), 2), ld(L(5), 0),
           ld(I(6), 0x0A00), ld(M(6), 1), ld(L(6), 0));
    p.emit(dm_imm(1, 1, 0x0F0F), dm_imm(5, 5, 0x1234), ld(I(1), 0x3810), ld(I(5), 0x3820));
    p.emit(ldi(SI, 0x0003), ldi(SE, 4));
    // Shift, then read DM(I1) into AX0 (DAG1) / DM(I5) into AX1 (DAG2).
    p.emit(shift_dm(LSHIFT_LO, X_SI, AX0, 1, 1, false), move(dreg(MX0), dreg(SR0)));
    p.emit(shift_dm(LSHIFT_LO, X_SI, AX1, 5, 5, false));
    // Write SR0, then shift: memory gets the value before the shift's
    // result (through DAG2, then DAG1).
    p.emit(shift_dm(ASHIFT_LO, X_SR0, SR0, 5, 5, true), shift_dm(ASHIFT_LO, X_SR0, SR0, 1, 1, true));
    // Program memory: write AX0 with PX, then read it back into AY1.
    p.emit(ld(PX, 0x5A), shift_pm(LSHIFT_LO, X_SI, AX0, 6, 6, true), ld(I(6), 0x0A00), ld(PX, 0),
           shift_pm(LSHIFT_LO, X_SI, AY1, 6, 6, false), move(dreg(MY1), PX));
    // Shift with register move: source read before the shift writes SR1.
    p.emit(ldi(SR1, 0x7777), shift_move(LSHIFT_HI, X_SI, MX1, SR1));
    // Computation with program-memory read / write (DAG2, I6).
    p.emit(ld(I(6), 0x0A01), ldi(AY0, 0x0101), ldi(MR1, 0x0101),
           comp_pm(ALU_ADD, X_AX0, Y_AY0, MR1, 6, 6, true));
    p.emit(ld(I(6), 0x0A01), comp_pm(ALU_Y, 0, Y_ZERO, SI, 6, 6, false));
    // Computation with DM write and read through DAG2.
    p.emit(ld(I(4), 0x3830), ld(M(4), 0), ld(L(4), 0), comp_dm(ALU_ADD, X_AX0, Y_AY0, AY0, 4, 4, true),
           comp_dm(ALU_ADD, X_AX0, Y_AY0, MY0, 4, 4, false), idle());
    auto d = rig_run(p);
    const DcsBank& b = d->state.bank;
    EXPECT_EQ(b.r[kAX0], 0x0F0F);
    EXPECT_EQ(b.r[kMX0], 0x0030);  // 3 << 4
    EXPECT_EQ(b.r[kAX1], 0x1234);
    EXPECT_EQ(d->state.dram[0x22], 0x0030);  // SR0 before the shift of SR0
    EXPECT_EQ(d->state.dram[0x11], 0x0300);  // and before its second shift
    EXPECT_EQ(d->state.eram[0x200], 0x0F0F5Au);
    EXPECT_EQ(b.r[kAY1], 0x0F0F);
    EXPECT_EQ(b.r[kMY1], 0x5A);
    EXPECT_EQ(b.r[kMX1], 0x7777);
    EXPECT_EQ(b.r[kSR1], 0x0003 << 4);           // LSHIFT (HI) of 3 by 4: 0x0030 in the high word
    EXPECT_EQ(d->state.eram[0x201], 0x01015Au);  // PX from the last program-memory read
    EXPECT_EQ(b.r[kSI], 0x0101);
    EXPECT_EQ(d->state.dram[0x30], 0x0101);
    EXPECT_EQ(b.r[kMY0], 0x0101);
}
