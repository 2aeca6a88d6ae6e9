// Loops of one multiply-accumulate word with a dual read, counted down by
// CNTR (the run loop runs their passes in stretches): whole DSP programs
// against plain C++ arithmetic done one pass at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "tests/sound/dcs_rig.h"

using namespace dsp;

namespace {

constexpr uint32_t kMV = 0x40;
constexpr uint32_t kOuterCount = 1234;  // CNTR before the loop; the loop's end gives it back

struct MacLoop {
    const char* name;
    Amf f;
    X x;
    Y y;
    uint32_t xd, yd;  // destinations of the reads: AX0 AX1 MX0 MX1, AY0 AY1 MY0 MY1
    uint32_t i1;      // DAG1 (I1, M1, L1): the data-memory read
    int32_t m1;
    uint32_t l1;
    uint32_t i5;  // DAG2 (I5, M5, L5): the program-memory read
    int32_t m5;
    uint32_t l5;
    uint32_t count;
    bool integer = false;
    bool ties = false;     // operands from a few values whose products round to ties
    bool bit_rev = false;  // DAG1 bit-reversed
    // Modifies of I1 and I5 by these before the loop, which may leave them
    // below their buffers; 0: none.
    int32_t pre1 = 0, pre5 = 0;
};

// The machine as the model sees it: registers by name, the three RAMs.
struct Model {
    uint16_t reg[16] = {};  // DcsReg order
    uint64_t mr = 0;
    uint32_t astat = 0, px = 0;
    uint32_t i1 = 0, i5 = 0;
    std::vector<uint16_t> dram;
    std::vector<uint32_t> eram, pram;
};

uint32_t circular_base(uint32_t i, uint32_t l) {
    uint32_t p = 1;
    while (p < l) p <<= 1;
    return l <= 1 ? i : i & ~(p - 1) & 0x3FFF;
}

uint32_t post_modified(uint32_t i, int32_t m, uint32_t base, uint32_t l) {
    int32_t n = (int32_t(i) + m) & 0x3FFF;
    if (l != 0 && n < int32_t(base))
        n += int32_t(l);
    else if (l != 0 && n >= int32_t(base + l))
        n -= int32_t(l);
    return uint32_t(n);
}

uint32_t reverse14(uint32_t a) {
    uint32_t r = 0;
    for (int b = 0; b < 14; b++)
        if (a & (1u << b)) r |= 1u << (13 - b);
    return r;
}

// The test programs keep to the RAMs and to the stretches that read 0.
uint16_t data_read(const Model& m, uint32_t a) {
    if (a < 0x2000) return uint16_t(m.eram[a % 0x800] >> 8);
    if (a >= 0x3800 && a < 0x3A00) return m.dram[a - 0x3800];
    EXPECT_TRUE(a >= 0x3A00 && a < 0x3FE0) << "address " << a;
    return 0;
}

uint32_t program_read(const Model& m, uint32_t a) {
    if (a < 0x400) return m.pram[a];
    if (a >= 0x800 && a < 0x2000) return m.eram[a % 0x800];
    return 0;
}

uint16_t x_operand(const Model& m, X x) {
    switch (x) {
        case X_MX0:
            return m.reg[kMX0];
        case X_MX1:
            return m.reg[kMX1];
        case X_AR:
            return m.reg[kAR];
        case X_MR0:
            return uint16_t(m.mr);
        case X_MR1:
            return uint16_t(m.mr >> 16);
        case X_MR2:
            return uint16_t(m.mr >> 32);
        case X_SR0:
            return m.reg[kSR0];
        default:
            return m.reg[kSR1];
    }
}

uint16_t y_operand(const Model& m, Y y) {
    switch (y) {
        case Y_MY0:
            return m.reg[kMY0];
        case Y_MY1:
            return m.reg[kMY1];
        case Y_MF:
            return m.reg[kMF];
        default:
            return 0;
    }
}

// One multiply-accumulate: the product of 16-bit operands (signed or
// unsigned by function), as 32 bits, doubled in fractional mode, then
// added to MR or taken from it; the rounding functions round the result
// (a low half of 0x8000 rounds to even).
uint64_t mac(Amf f, uint16_t x, uint16_t y, uint64_t mr, bool integer) {
    const bool rnd = f <= MAC_SUB_RND;
    const bool x_unsigned = !rnd && (f & 2), y_unsigned = !rnd && (f & 1);
    const int64_t xs = x_unsigned ? int64_t(x) : int64_t(int16_t(x));
    const int64_t ys = y_unsigned ? int64_t(y) : int64_t(int16_t(y));
    uint32_t p32 = uint32_t(uint64_t(xs * ys));
    if (!integer) p32 <<= 1;
    const int64_t p = int32_t(p32);
    int64_t r = int64_t(mr);
    if (f == MAC_MUL_RND || (f >= MAC_MUL_SS && f <= MAC_MUL_UU))
        r = p;
    else if (f == MAC_ADD_RND || (f >= MAC_ADD_SS && f <= MAC_ADD_UU))
        r += p;
    else
        r -= p;
    if (rnd) {
        const bool tie = (r & 0xFFFF) == 0x8000;
        r += 0x8000;
        if (tie) r &= ~int64_t(0x10000);
    }
    return uint64_t(r);
}

bool mac_overflow(uint64_t r) {
    const uint32_t top = uint32_t(r >> 31) & 0x1FF;
    return top != 0 && top != 0x1FF;
}

// The DAG registers as the program leaves them before the loop.
void start_model(const MacLoop& c, Model& m) {
    m.i1 = c.i1;
    m.i5 = c.i5;
    if (c.pre1) m.i1 = post_modified(m.i1, c.pre1, circular_base(c.i1, c.l1), c.l1);
    if (c.pre5) m.i5 = post_modified(m.i5, c.pre5, circular_base(c.i5, c.l5), c.l5);
}

// One pass of the loop.
void pass(const MacLoop& c, Model& m) {
    static constexpr DcsReg kX[4] = {kAX0, kAX1, kMX0, kMX1};
    static constexpr DcsReg kY[4] = {kAY0, kAY1, kMY0, kMY1};
    m.mr = mac(c.f, x_operand(m, c.x), y_operand(m, c.y), m.mr, c.integer);
    m.astat = mac_overflow(m.mr) ? kMV : 0;
    const uint16_t xv = data_read(m, c.bit_rev ? reverse14(m.i1) : m.i1);
    const uint32_t w = program_read(m, m.i5);
    m.i1 = post_modified(m.i1, c.m1, circular_base(c.i1, c.l1), c.l1);
    m.i5 = post_modified(m.i5, c.m5, circular_base(c.i5, c.l5), c.l5);
    m.reg[kX[c.xd]] = xv;
    m.reg[kY[c.yd]] = uint16_t(w >> 8);
    m.px = w & 0xFF;
}

Program mac_loop(const MacLoop& c) {
    Program p;
    p.ref(jump(0), "start");
    p.org(0x30).at("start");
    p.emit(ld(L(1), int32_t(c.l1)), ld(I(1), int32_t(c.i1)), ld(M(1), c.m1), ld(L(5), int32_t(c.l5)),
           ld(I(5), int32_t(c.i5)), ld(M(5), c.m5), mode(M_MODE, c.integer), mode(BIT_REV, c.bit_rev));
    if (c.pre1) p.emit(ld(M(0), c.pre1), modify(1, 0));
    if (c.pre5) p.emit(ld(M(4), c.pre5), modify(5, 0));
    p.emit(ld(CNTR, int32_t(kOuterCount)), ld(CNTR, int32_t(c.count)));
    p.ref(do_until(0, CE), "mac").at("mac").emit(dual(c.f, c.x, c.y, c.xd, c.yd, 1, 1, 1, 1));
    p.emit(idle());
    return p;
}

// The registers and the RAMs at the start, the same on the board and in the
// model: random values, or for `ties` a few values whose products are
// multiples of 0x8000.
void fill(const MacLoop& c, Dcs& d, Model& m) {
    std::mt19937 rng(uint32_t(c.count * 977 + c.i1 + c.i5));
    static constexpr uint16_t kTieValues[6] = {0x4000, 0x0001, 0x0002, 0x8000, 0x0000, 0xC000};
    auto value = [&]() { return c.ties ? kTieValues[rng() % 6] : uint16_t(rng()); };
    DcsState& s = d.state;
    for (auto& v : s.dram) v = value();
    for (auto& v : s.eram) v = (uint32_t(value()) << 8) | (rng() & 0xFF);
    for (uint32_t a = 0x100; a < 0x400; a++) s.pram[a] = (uint32_t(value()) << 8) | (rng() & 0xFF);
    for (DcsReg r : {kAX0, kAX1, kMX0, kMX1, kAY0, kAY1, kMY0, kMY1, kAR, kMF, kSR0, kSR1})
        s.bank.r[r] = value();
    s.bank.mr = c.ties ? 0x7FFE : uint64_t(int64_t(int32_t(rng())));
    m.dram.assign(s.dram, s.dram + 512);
    m.eram.assign(s.eram, s.eram + 2048);
    m.pram.assign(s.pram, s.pram + 1024);
    std::copy(s.bank.r, s.bank.r + 16, m.reg);
    m.mr = s.bank.mr;
}

// The cycles before the loop's first pass: the jump to the start and the
// words before the loop's.
uint32_t prologue(const MacLoop& c) {
    return 12 + (c.pre1 ? 2 : 0) + (c.pre5 ? 2 : 0);
}

// The board after `passes` passes of the loop, as the model has it; the
// loop's count and stacks once it ended, and IDLE once `idle`.
void expect_model(const MacLoop& c, const Dcs& d, const Model& m, uint32_t passes, bool idle) {
    const DcsState& s = d.state;
    EXPECT_EQ(s.bank.mr, m.mr);
    EXPECT_EQ(s.astat, m.astat);
    for (int r = 0; r < 16; r++) EXPECT_EQ(s.bank.r[r], m.reg[r]) << "register slot " << r;
    EXPECT_EQ(s.i[1], m.i1);
    EXPECT_EQ(s.i[5], m.i5);
    if (passes == 0) return;
    EXPECT_EQ(s.px, m.px);
    if (passes < c.count) {
        EXPECT_EQ(s.cntr, c.count - passes);
        return;
    }
    EXPECT_EQ(s.cntr, kOuterCount);
    EXPECT_EQ(s.cnt_sp, 1);
    EXPECT_EQ(s.loop_sp, 0);
    EXPECT_EQ(s.pc_sp, 0);
    EXPECT_EQ(s.loop_end, 0xFFFFu);
    EXPECT_EQ(s.idle, uint32_t(idle));
}

}  // namespace

TEST(MacLoop, PassesMatchPlainArithmetic) {
    // Each loop runs on two boards: in one go, and in stretches of a few
    // cycles that end anywhere inside the loop.
    const MacLoop cases[] = {
        {"circular buffers in both RAMs, both operands follow the reads", MAC_ADD_SS, X_MX0, Y_MY0, 2, 2,
         0x3810, 1, 48, 0x210, 1, 20, 300},
        {"operands the reads leave alone, integer mode", MAC_SUB_SU, X_AR, Y_MY1, 0, 0, 0x0100, 3, 0, 0x0900,
         -1, 64, 200, true},
        {"circular buffers walked down, both operands follow", MAC_ADD_SS, X_MX0, Y_MY0, 2, 2, 0x3830, -1, 24,
         0x230, -3, 40, 250},
        {"indexes below their buffers, stepping up", MAC_ADD_SS, X_MX0, Y_MY0, 2, 2, 0x3840, 10, 48, 0x240, 3,
         20, 80, false, false, false, -100, -50},
        {"modifiers far beyond short buffers, going down", MAC_ADD_SS, X_MX0, Y_MY0, 2, 2, 0x3900, -8, 3,
         0x300, -8, 3, 40},
        {"X follows, Y is MF, going down", MAC_ADD_US, X_MX1, Y_MF, 3, 1, 0x39F0, -2, 0, 0x300, 3, 7, 150},
        {"rounding with ties, X from SR1", MAC_ADD_RND, X_SR1, Y_MY0, 1, 2, 0x3800, 5, 16, 0x100, 7, 16, 100,
         false, true},
        {"rounding of MR - X*Y with ties, integer mode", MAC_SUB_RND, X_MX0, Y_MY0, 2, 2, 0x3820, 1, 32,
         0x120, 1, 32, 90, true, true},
        {"X*Y unsigned", MAC_MUL_UU, X_MX0, Y_MY1, 2, 3, 0x3900, 1, 0, 0x0A00, 1, 0, 70},
        {"Y of 0", MAC_SUB_SS, X_MX0, Y_ZERO, 2, 2, 0x3900, 1, 0, 0x200, 1, 0, 20},
        {"modifiers larger than the buffers", MAC_ADD_SS, X_MX0, Y_MY0, 2, 2, 0x3800, 7, 5, 0x200, -4, 3, 60},
        {"indexes that start past their buffers", MAC_ADD_SS, X_MX0, Y_MY0, 2, 2, 0x3838, 1, 48, 0x21C, 1, 20,
         50},
        {"modifiers of 0", MAC_ADD_SU, X_MX0, Y_MY0, 2, 2, 0x3844, 0, 0, 0x244, 0, 8, 40},
        {"data reads leaving the RAM", MAC_ADD_SS, X_MX0, Y_MY0, 2, 2, 0x39F0, 1, 0, 0x200, 1, 0, 40},
        {"data reads coming into the RAM", MAC_ADD_SS, X_MX0, Y_MY0, 2, 2, 0x3A10, -1, 0, 0x200, 1, 0, 40},
        {"the last pass outside the RAM", MAC_ADD_SS, X_MX0, Y_MY0, 2, 2, 0x39F1, 1, 0, 0x200, 1, 0, 16},
        {"data reads across the external RAM's repeat", MAC_ADD_SS, X_MX0, Y_MY0, 2, 2, 0x07F0, 1, 0, 0x200,
         1, 0, 40},
        {"data reads down across the external RAM's repeat", MAC_ADD_SS, X_MX0, Y_MY0, 2, 2, 0x0810, -1, 0,
         0x200, 1, 0, 40},
        {"program reads down into unmapped memory", MAC_ADD_SS, X_MX0, Y_MY0, 2, 2, 0x3800, 1, 0, 0x805, -1,
         0, 40},
        {"program reads into unmapped memory", MAC_ADD_SS, X_MX0, Y_MY0, 2, 2, 0x3800, 1, 0, 0x3F0, 1, 0, 40},
        {"program reads past the external RAM", MAC_ADD_SS, X_MX0, Y_MY0, 2, 2, 0x3800, 1, 0, 0x1FF8, 1, 0,
         30},
        {"program reads across the external RAM's repeat", MAC_ADD_SS, X_MX0, Y_MY0, 2, 2, 0x3800, 1, 0,
         0x0FF0, 1, 0, 40},
        {"one pass", MAC_ADD_SS, X_MX0, Y_MY0, 2, 2, 0x3800, 1, 0, 0x200, 1, 0, 1},
        {"two passes", MAC_SUB_SS, X_MX0, Y_MY0, 2, 2, 0x3800, 1, 4, 0x200, 1, 2, 2},
        {"bit-reversed data addresses", MAC_ADD_SS, X_MX0, Y_MY0, 2, 2, 0x0120, 6, 0, 0x200, 1, 0, 40, false,
         false, true},
        {"MR read back as the X operand", MAC_ADD_RND, X_MR1, Y_MY0, 2, 2, 0x3800, 1, 64, 0x200, 1, 0, 40},
    };
    std::mt19937 rng(3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Program p = mac_loop(c);
        Model want;
        auto whole = rig_boot(p);
        fill(c, *whole, want);
        auto cut = rig_boot(p);
        Model unused;
        fill(c, *cut, unused);
        start_model(c, want);
        const uint32_t first = prologue(c), total = first + c.count + 10;
        uint32_t passes = 0;
        bool same = true;
        for (uint32_t t = 0; t < total && same;) {
            t += 1 + uint32_t(rng() % 23);
            cut->run_until(t);
            const uint32_t now = t <= first ? 0 : std::min(t - first, c.count);
            for (; passes < now; passes++) pass(c, want);
            if (t >= first) expect_model(c, *cut, want, passes, t > first + c.count);
            same = !::testing::Test::HasFailure();
        }
        whole->run_until(total);
        expect_model(c, *whole, want, c.count, true);
    }
}

TEST(MacLoop, BudgetEndingAtTheLoopsCount) {
    // A run whose budget ends just before, at or just after the passes the
    // loop has left, from its first pass or from a few passes in: the
    // stretch stops where the board run one cycle at a time is.
    const MacLoop c = {"", MAC_ADD_SS, X_MX0, Y_MY0, 2, 2, 0x3810, 1, 48, 0x210, 1, 20, 60};
    const Program p = mac_loop(c);
    const uint32_t first = prologue(c);
    for (const uint32_t into : {0u, 1u, 7u}) {
        for (const int32_t off : {-2, -1, 0, 1, 2}) {
            SCOPED_TRACE("from pass " + std::to_string(into) + ", budget " + std::to_string(off) +
                         " from the count");
            auto cut = rig_boot(p), step = rig_boot(p);
            Model want, unused;
            fill(c, *cut, want);
            fill(c, *step, unused);
            start_model(c, want);
            const uint32_t t = first + c.count + uint32_t(off);
            cut->run_until(first + into);
            cut->run_until(t);
            for (uint32_t u = 1; u <= t; ++u) step->run_until(u);
            const uint32_t passes = std::min(t - first, c.count);
            for (uint32_t n = 0; n < passes; ++n) pass(c, want);
            expect_model(c, *cut, want, passes, t > first + c.count);
            expect_model(c, *step, want, passes, t > first + c.count);
            EXPECT_EQ(cut->state.pc, step->state.pc);
            EXPECT_EQ(cut->state.cycles, step->state.cycles);
        }
    }
}
