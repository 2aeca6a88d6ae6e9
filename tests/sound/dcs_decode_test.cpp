// The DSP runs program memory from a decoded form: whatever changes a word
// (a program-memory write, a data-memory write into the shared external
// RAM, a replaced state block) must show at the next fetch of that word,
// at every address that maps it.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/sound/dcs_rig.h"

using namespace dsp;

namespace {

// Program-memory write of the whole 24-bit word w at `addr` through I4.
void pm_store(Program& p, uint32_t addr, uint32_t w) {
    p.emit(ld(PX, int32_t(w & 0xFF)), ldi(SI, int32_t(w >> 8)), ld(I(4), int32_t(addr)), ld(M(4), 0),
           ld(L(4), 0), comp_pm(MAC_NONE, 0, 0, SI, 4, 4, true));
}

}  // namespace

TEST(Decode, RewrittenWordsRunAsWrittenAtEveryAddressThatMapsThem) {
    // External RAM word 0x100 is program address 0x900 and its mirror 0x1100;
    // it is also data address 0x0100 (the upper 16 bits).
    constexpr uint32_t kFirst = ldi(AX0, 0x1111), kSecond = ldi(AX0, 0x2222), kThird = ldi(AX0, 0x5552);
    static_assert((kSecond & 0xFF) == (kThird & 0xFF));  // a data write keeps the low byte
    Program p;
    p.ref(jump(0), "start");
    p.org(0x40).at("start");
    pm_store(p, 0x901, rts());
    pm_store(p, 0x900, kFirst);
    p.emit(call(0x900), move(dreg(MX0), dreg(AX0)));
    pm_store(p, 0x900, kSecond);
    p.emit(call(0x1100), move(dreg(MY0), dreg(AX0)));
    p.emit(call(0x900), move(dreg(MX1), dreg(AX0)));
    p.emit(ldi(AY1, int32_t(kThird >> 8)), dm_wr(dreg(AY1), 0x0100));
    p.emit(call(0x1100), move(dreg(MY1), dreg(AX0)));
    p.emit(call(0x900), idle());
    auto d = rig_run(p);
    const DcsBank& b = d->state.bank;
    EXPECT_EQ(b.r[kMX0], 0x1111);
    EXPECT_EQ(b.r[kMY0], 0x2222);  // first run of the mirror address, after the write
    EXPECT_EQ(b.r[kMX1], 0x2222);
    EXPECT_EQ(b.r[kMY1], 0x5552);  // the data write seen through the mirror
    EXPECT_EQ(b.r[kAX0], 0x5552);
    EXPECT_EQ(d->state.idle, 1u);
}

TEST(Decode, ReplacedStateBlockRunsItsOwnProgram) {
    // Two boards with different programs; the first one takes the second's
    // whole state block (as a snapshot restore does) and must go on exactly
    // as the second does, though it ran other code at the same addresses.
    auto program = [](Amf f, int32_t step) {
        Program p;
        p.ref(jump(0), "start");
        p.org(0x40).at("start");
        p.emit(ldi(AX0, 1), ldi(AY0, step), ldi(MX0, 3), ldi(MY0, step));
        p.at("loop").emit(comp(ALU_ADD, X_AX0, Y_AY0), comp_move(f, X_MX0, Y_MY0, AX0, AR));
        p.ref(jump(0), "loop");
        return p;
    };
    auto a = rig_boot(program(MAC_ADD_SS, 5));
    auto b = rig_boot(program(MAC_SUB_SS, 7));
    a->run_until(3000);
    b->run_until(2000);
    a->state = b->state;
    a->run_until(9000);
    b->run_until(9000);
    EXPECT_EQ(std::memcmp(&a->state, &b->state, sizeof a->state), 0);
    EXPECT_EQ(a->state.bank.mr, b->state.bank.mr);
}

TEST(Decode, ReplacedStateBlockWithAnyWordsRunsThem) {
    // A state block from outside (a state file, a snapshot) may hold any
    // 32-bit value in program memory, also one that an entry never decoded,
    // or decoded by the profiling loop, takes as its own word. A fresh board
    // that takes such a block goes on exactly as the board that made it.
    Program p;
    p.ref(jump(0), "start");
    p.org(0x40).at("start");
    p.emit(ldi(AX0, 1), ldi(AY0, 2), ld(I(0), 0x100), ld(M(0), 1), ld(I(4), 0x900), ld(M(4), 1));
    p.at("loop").emit(call(0x60), comp(ALU_ADD, X_AX0, Y_AY0));
    p.ref(jump(0), "loop");
    p.org(0x60).emit(comp(ALU_ADD, X_AR, Y_AY0), rts());
    for (bool profiled : {false, true}) {
        SCOPED_TRACE(profiled ? "board made while counting" : "board made without counting");
        auto maker = rig_boot(p);
        maker->run_until(500);
        maker->state.pram[0x60] = 0xFFFFFFFFu;  // no word a boot or the DSP writes
        maker->state.pram[0x3F0] = 0xFFFFFFFFu;
        g_dcs_prof_on = profiled;
        auto taker = rig_boot(p);
        g_dcs_prof_on = false;
        taker->state = maker->state;
        maker->run_until(4000);
        taker->run_until(4000);
        EXPECT_EQ(std::memcmp(&taker->state, &maker->state, sizeof taker->state), 0);
    }
    g_dcs_dbg = nullptr;
}

TEST(Decode, ProfilingSwitchedMidRunChangesNothingButTheCount) {
    // The profile count runs in a loop of its own; entries decoded by one
    // loop must not be run by the other. A board that switches the count on
    // and off between stretches goes on exactly as one that never counts,
    // and the count holds one per instruction of the counted stretch.
    Program p;
    p.ref(jump(0), "start");
    p.org(0x40).at("start");
    p.emit(ld(I(0), 0x100), ld(L(0), 16), ld(M(0), 1), ld(I(4), 0x900), ld(L(4), 8), ld(M(4), 1),
           ldi(AY0, 3));
    p.at("loop").emit(ld(CNTR, 5));
    p.ref(do_until(0, CE), "mac").at("mac").emit(dual(MAC_ADD_SS, X_MX0, Y_MY0, 2, 2, 0, 0, 0, 0));
    p.emit(comp(ALU_ADD, X_AR, Y_AY0), shift_imm(ASHIFT_HI, X_SI, 1));
    p.ref(jump(0), "loop");
    auto counted = rig_boot(p);
    auto plain = rig_boot(p);
    std::memset(g_dcs_prof, 0, sizeof g_dcs_prof);
    counted->run_until(1000);
    g_dcs_prof_on = true;
    counted->run_until(3000);
    g_dcs_prof_on = false;
    counted->run_until(6000);
    uint64_t total = 0;
    for (uint64_t c : g_dcs_prof) total += c;
    std::memset(g_dcs_prof, 0, sizeof g_dcs_prof);
    g_dcs_dbg = nullptr;
    plain->run_until(6000);
    EXPECT_EQ(total, 2000u);
    EXPECT_EQ(std::memcmp(&counted->state, &plain->state, sizeof counted->state), 0);
}

namespace {

// A loop of one instruction, a computation with a dual read, through DAG1
// register I1 (reloaded with `i1` at every outer pass) and I4; `term` ends
// it. Between its passes the timer, the serial autobuffer (IRQ1) and the
// host's commands (IRQ2) interrupt it, and a four-instruction loop rewrites
// the data it reads.
struct OneWordLoop {
    const char* name;
    Amf f;
    int32_t i1, l1, m1;  // DAG1 register of the dual read
    bool bit_rev;
    Cond term;
    int32_t count;
    X x = X_MX0;       // the multiplier's X operand
    bool big = false;  // the RAMs start full of large values, which overflow MR
};

Program one_word_loop(const OneWordLoop& c) {
    Program p;
    p.ref(jump(0), "start");
    p.org(0x04).emit(dm_rd(dreg(SR0), 0x3400), rti());           // IRQ2: takes the command
    p.org(0x10).emit(comp(ALU_Y_INC, 0, Y_AF, T, true), rti());  // IRQ1
    p.org(0x18).emit(comp(ALU_ADD, X_AR, Y_AY0), rti());         // timer
    p.org(0x40).at("start");
    auto wr = [&](uint32_t addr, int32_t v) { p.emit(ldi(AX0, v), dm_wr(dreg(AX0), addr)); };
    p.emit(ld(I(0), 0x100), ld(L(0), 64), ld(M(0), 1), ld(L(1), c.l1), ld(M(1), c.m1), ld(I(4), 0x900),
           ld(L(4), 64), ld(M(4), 1), ld(I(5), 0x900), ld(L(5), 64), ld(M(5), 3));
    wr(0x3FFF, 0x0800);
    wr(0x3FEF, 0x0002);
    wr(0x3FFC, 97);
    wr(0x3FFD, 97);
    p.emit(ldi(AY0, 0x1234), ldi(AY1, 0x0F0F), ldi(AX0, 0x0777), ld(ICNTL, 0x02), ld(IMASK, 0x25),
           mode(TIMER, true), mode(BIT_REV, c.bit_rev), ld(TX1, 0));
    p.at("frame").emit(ld(I(1), c.i1), ld(CNTR, c.count), ldi(MR0, 0), ldi(MR1, 0), ldi(MR2, 0));
    p.ref(do_until(0, c.term), "mac").at("mac").emit(dual(c.f, c.x, Y_MY0, 2, 2, 1, 1, 0, 0));
    p.emit(ld(CNTR, 16));
    p.ref(do_until(0, CE), "alu");
    p.emit(comp(ALU_ADD, X_AX0, Y_AY0), comp_move(ALU_XOR, X_AR, Y_AY1, AX1, AR),
           comp_pm(ALU_ADD, X_AR, Y_AY1, AX1, 1, 1, true));
    p.at("alu").emit(comp_dm(ALU_SUB, X_AX1, Y_AY0, AR, 0, 0, true));
    p.ref(jump(0), "frame");
    return p;
}

}  // namespace

TEST(Decode, OneInstructionLoopsRunAsTheCountingLoopRunsThem) {
    // A one-instruction loop runs its passes without the general fetch. The
    // loop that keeps the profile count always takes the general fetch, so
    // the two boards must hold the same state block after every stretch
    // (stretches of odd lengths, ending inside the loops), interrupts
    // taken at the same cycles and the loop's count and stacks alike.
    const OneWordLoop cases[] = {
        {"circular buffers in the RAMs", MAC_ADD_SS, 0x3800, 48, 1, false, CE, 64},
        {"rounding, two passes", MAC_SUB_RND, 0x0200, 8, 3, false, CE, 2},
        {"one pass", MAC_ADD_SS, 0x0200, 0, 1, false, CE, 1},
        {"bit-reversed addresses", MAC_ADD_RND, 0x0120, 0, 5, true, CE, 40},
        {"from the command latch into the RAM", MAC_ADD_SS, 0x37FC, 0, 1, false, CE, 30},
        {"from the RAM into the ROM window", MAC_ADD_SS, 0x1FF0, 0, 1, false, CE, 40},
        {"until MAC overflow", MAC_ADD_SS, 0x3800, 0, 1, false, NOT_MV, 0},
        {"MR read back as the X operand", MAC_ADD_RND, 0x3800, 48, 1, false, CE, 64, X_MR0, true},
        {"MR overflowing and coming back", MAC_ADD_SS, 0x3800, 48, 1, false, CE, 400, X_MX0, true},
        {"forever", ALU_ADD, 0x3800, 16, 1, false, T, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Program p = one_word_loop(c);
        auto counted = rig_boot(p);
        auto fast = rig_boot(p);
        if (c.big) {
            for (auto* b : {counted.get(), fast.get()}) {
                for (auto& v : b->state.dram) v = 0x7FFF;
                for (auto& v : b->state.eram) v = 0x7FFF00;
            }
        }
        uint64_t t = 0;
        bool same = true;
        for (uint32_t k = 0; k < 300 && same; k++) {
            t += 1 + (k * 7919) % 409;
            if (k % 7 == 3) {
                counted->data_w(uint16_t(k));
                fast->data_w(uint16_t(k));
            }
            g_dcs_prof_on = true;
            counted->run_until(t);
            g_dcs_prof_on = false;
            fast->run_until(t);
            same = std::memcmp(&counted->state, &fast->state, sizeof counted->state) == 0;
            EXPECT_TRUE(same) << "at cycle " << t;
        }
        std::memset(g_dcs_prof, 0, sizeof g_dcs_prof);
        g_dcs_dbg = nullptr;
    }
}
