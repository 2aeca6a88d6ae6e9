// Program flow: branches, loops, stacks and interrupts; and the DAGs.
#include <gtest/gtest.h>

#include "tests/sound/dcs_rig.h"

using namespace dsp;

TEST(Flow, SignedCompareBranches) {
    const int16_t vals[][2] = {{1, 2},   {2, 1},          {5, 5},          {-1, 1},
                               {1, -1},  {32767, -32768}, {-32768, 32767}, {-32768, 1},
                               {-2, -3}, {0, 0},          {32767, 32767},  {-32768, -32768}};
    const Cond conds[] = {EQ, NE, GT, LE, LT, GE};
    Program p;
    int k = 0;
    for (const auto& v : vals) {
        for (Cond c : conds) {
            std::string taken = std::to_string(k), next = taken;
            taken += 't';
            next += 'n';
            p.emit(ldi(AX0, v[0]), ldi(AY0, v[1]), comp(ALU_SUB, X_AX0, Y_AY0));
            p.ref(jump(0, c), taken).emit(ldi(MX0, 0)).ref(jump(0), next);
            p.at(taken).emit(ldi(MX0, 1)).at(next).emit(dm_wr(dreg(MX0), 0x0000 + k));
            k++;
        }
    }
    p.emit(idle());
    auto d = rig_run(p, 50000);
    k = 0;
    for (const auto& v : vals) {
        int a = v[0], b = v[1];
        const bool want[] = {a == b, a != b, a > b, a <= b, a < b, a >= b};
        for (int c = 0; c < 6; c++, k++)
            EXPECT_EQ(d->state.eram[k] >> 8, uint32_t(want[c])) << a << " vs " << b << " cond " << c;
    }
}

TEST(Flow, NestedDoUntilCounts) {
    Program p;
    p.emit(ldi(AR, 0), ldi(AY0, 1), ld(CNTR, 77), ld(CNTR, 3));
    p.ref(do_until(0, CE), "outer").emit(ld(CNTR, 4)).ref(do_until(0, CE), "inner");
    p.emit(comp(ALU_ADD, X_AR, Y_AY0));
    p.at("inner").emit(comp(ALU_ADD, X_AR, Y_AY0));  // inner body: two adds
    p.at("outer").emit(nop());
    // A loop on a condition: goes on while NE, i.e. until AF reaches 0.
    p.emit(ldi(AY1, 5), comp(ALU_Y, 0, Y_AY1, T, true));
    p.ref(do_until(0, NE), "cnt").emit(nop());
    p.at("cnt").emit(comp(ALU_Y_DEC, 0, Y_AF, T, true));
    p.emit(idle());
    auto d = rig_run(p);
    EXPECT_EQ(d->state.bank.r[kAR], 3 * 4 * 2);
    EXPECT_EQ(d->state.cntr, 77u);
    EXPECT_EQ(d->state.sstat & 0x55, 0x51u);  // PC, status, loop stacks empty; count holds 0
    EXPECT_EQ(d->state.cnt_sp, 1);
    EXPECT_EQ(d->state.loop_end, 0xFFFFu);
    // The loop end's condition is looked at before the instruction there runs:
    // AF 5 -> 0 takes five passes, the sixth test sees AZ.
    EXPECT_EQ(d->state.bank.r[kAF], 0xFFFF);
}

TEST(Flow, NotCeOnLastCountPopsTheCounter) {
    Program p;
    p.emit(ld(CNTR, 9), ld(CNTR, 1)).ref(jump(0, CE), "taken").emit(ldi(AX0, 1), idle());
    p.at("taken").emit(ldi(AX0, 2), idle());
    auto d = rig_run(p);
    EXPECT_EQ(d->state.bank.r[kAX0], 1);
    EXPECT_EQ(d->state.cntr, 9u);
}

TEST(Flow, StackOverflowAndUnderflow) {
    Program p;
    for (int k = 1; k <= 17; k++) p.emit(ld(PC_STACK, k));
    p.emit(move(dreg(AX0), SSTAT));
    for (int k = 0; k < 17; k++) p.emit(move(dreg(AY0), PC_STACK));
    p.emit(move(dreg(AX1), SSTAT));
    for (int k = 0; k < 5; k++) p.emit(ld(CNTR, k + 1));
    for (int k = 0; k < 5; k++) p.emit(stack(false, false, false, 2));
    p.emit(move(dreg(MX0), SSTAT));
    // Pops of empty stacks yield entry 0.
    for (int k = 0; k < 6; k++) p.emit(stack(false, false, true, 0));
    p.emit(ld(ASTAT, 0x5A), ld(IMASK, 0));
    for (int k = 0; k < 5; k++) p.emit(stack(false, false, false, 3));
    p.emit(idle());
    auto d = rig_run(p);
    EXPECT_EQ(d->state.bank.r[kAX0] & 0x03, 0x02);  // overflow, not empty
    EXPECT_EQ(d->state.pc_stack[15], 16u);
    EXPECT_EQ(d->state.bank.r[kAY0], 1);  // the last pop: entry 0
    EXPECT_EQ(d->state.pc_sp, 0);
    EXPECT_EQ(d->state.bank.r[kAX1] & 0x03, 0x03);  // empty, overflow kept
    EXPECT_EQ(d->state.bank.r[kMX0] & 0x3C, 0x28);  // count and status overflow
    EXPECT_EQ(d->state.cntr, 0u);                   // entry 0: CNTR before the first write
    EXPECT_EQ(d->state.cnt_sp, 0);
    EXPECT_EQ(d->state.stat_sp, 0);
    EXPECT_EQ(d->state.astat, d->state.stat_stack[0][2]);
}

TEST(Flow, LoopStackOverflowKeepsTheActiveLoop) {
    Program p;
    p.emit(ld(CNTR, 2));
    for (int k = 0; k < 5; k++) p.ref(do_until(0, CE), "end");
    p.emit(nop()).at("end").emit(nop(), move(dreg(AX0), SSTAT), idle());
    auto d = rig_run(p);
    EXPECT_NE(d->state.bank.r[kAX0] & 0x80, 0);
    EXPECT_EQ(d->state.loop_sp, 3);  // four pushed, one loop ended
}

namespace {
// Vectors log their source number through I1 and return.
Program irq_program(uint32_t icntl, uint32_t imask, uint32_t ifc) {
    Program p;
    p.ref(jump(0), "start");
    const int ids[6] = {2, 4, 3, 1, 0, 5};  // vector order: IRQ2, SP0T, SP0R, IRQ1, IRQ0, timer
    for (int n = 0; n < 6; n++) {
        p.org(4 * n + 4).emit(move(dreg(AR), IMASK), comp_dm(MAC_NONE, 0, 0, AR, 1, 1, true));
        p.emit(dm_imm(1, 1, 10 + ids[n]), rti());
    }
    p.org(0x40).at("start");
    p.emit(ld(I(1), 0x3800), ld(M(1), 1), ld(L(1), 0), ld(ICNTL, icntl), ld(IFC, ifc), ld(IMASK, imask),
           nop(), idle());
    return p;
}
std::vector<uint16_t> log_of(const Dcs& d, int n) {
    return std::vector<uint16_t>(d.state.dram, d.state.dram + n);
}
}  // namespace

TEST(Irq, PriorityOrderWithoutNesting) {
    auto d = rig_run(irq_program(0x07, 0x3F, 0x0F80));
    EXPECT_EQ(log_of(*d, 11), (std::vector<uint16_t>{0, 12, 0, 14, 0, 13, 0, 11, 0, 10, 0}));
    EXPECT_EQ(d->state.imask, 0x3Fu);
    EXPECT_EQ(d->state.pc_sp, 0);
    EXPECT_EQ(d->state.stat_sp, 0);
}

TEST(Irq, MaskedSourcesArePassedOverAndStayPending) {
    // SPORT0 transmit and IRQ1 masked: the lower IRQ0 is still taken.
    auto d = rig_run(irq_program(0x07, 0x3F & ~0x14, 0x0580));
    EXPECT_EQ(log_of(*d, 3), (std::vector<uint16_t>{0, 10, 0}));
    EXPECT_EQ(d->state.irq_latch[kSport0Tx], 1);
    EXPECT_EQ(d->state.irq_latch[kIrq1], 1);
    EXPECT_EQ(d->state.irq_latch[kIrq0], 0);
}

TEST(Irq, IfcClearsBeforeItForces) {
    // Force IRQ0 and IRQ1, then a second IFC clears IRQ1 and forces SPORT0 rx.
    Program q;
    q.ref(jump(0), "start");
    const int ids[6] = {2, 4, 3, 1, 0, 5};
    for (int n = 0; n < 6; n++) q.org(4 * n + 4).emit(dm_imm(1, 1, ids[n]), rti());
    q.org(0x40).at("start");
    q.emit(ld(I(1), 0x3800), ld(M(1), 1), ld(L(1), 0), ld(ICNTL, 0x07), ld(IFC, 0x0180), ld(IFC, 0x0204),
           ld(IMASK, 0x3F), nop(), idle());
    auto d = rig_run(q);
    EXPECT_EQ(log_of(*d, 3), (std::vector<uint16_t>{3, 0, 0}));
    EXPECT_EQ(d->state.ifc, 0x0204u);
}

TEST(Irq, NestingClearsOnlyTheTakenAndLowerBits) {
    Program p;
    p.ref(jump(0), "start");
    // IRQ2: log IMASK and 2.
    p.org(0x04).ref(jump(0), "irq2");
    // IRQ0: log IMASK, force IRQ2 (nests), log 0.
    p.org(0x14).ref(jump(0), "irq0");
    p.org(0x40).at("irq2").emit(move(dreg(AR), IMASK), comp_dm(MAC_NONE, 0, 0, AR, 1, 1, true),
                                dm_imm(1, 1, 2), rti());
    p.at("irq0").emit(move(dreg(AR), IMASK), comp_dm(MAC_NONE, 0, 0, AR, 1, 1, true), ld(IFC, 0x0800),
                      dm_imm(1, 1, 0), rti());
    p.at("start").emit(ld(I(1), 0x3800), ld(M(1), 1), ld(L(1), 0), ld(ICNTL, 0x17), ld(IFC, 0x0080),
                       ld(IMASK, 0x3F), nop(), idle());
    auto d = rig_run(p);
    EXPECT_EQ(log_of(*d, 5), (std::vector<uint16_t>{0x3C, 0x00, 2, 0, 0}));
    EXPECT_EQ(d->state.imask, 0x3Fu);
}

TEST(Irq, LevelIrq2ReentersUntilTheCommandIsRead) {
    // IRQ2 entries counted in AR while nothing reads the command.
    auto entries = [](int icntl) {
        Program p;
        p.ref(jump(0), "start").org(0x04).emit(comp(ALU_ADD, X_AR, Y_AY0), rti());
        p.org(0x40).at("start").emit(ldi(AR, 0), ldi(AY0, 1), ld(ICNTL, icntl), ld(IMASK, 0x20));
        p.at("spin").ref(jump(0), "spin");
        auto d = rig_boot(p);
        d->run_until(100);
        d->data_w(0x55);
        d->run_until(400);
        return d->state.bank.r[kAR];
    };
    EXPECT_GT(entries(0), 20);
    // Edge mode: one entry per command.
    EXPECT_EQ(entries(0x04), 1);
}

TEST(Dag, CircularBuffersWrapLikeModularArithmetic) {
    struct Case {
        uint32_t start;  // first I value
        uint32_t len;
        int m;
    } cases[] = {{0x3808, 5, 1}, {0x380B, 5, 1}, {0x3810, 16, 3}, {0x3822, 7, -2}, {0x3840, 0, 1}};
    for (const Case& c : cases) {
        Program p;
        p.emit(ld(I(2), int32_t(c.start)), ld(L(2), int32_t(c.len)), ld(M(3), c.m));
        for (int k = 0; k < 20; k++) p.emit(dm_imm(2, 3, 100 + k));
        p.emit(idle());
        auto d = rig_run(p);
        uint32_t mask = 0x3FFF;
        if (c.len > 1) {
            uint32_t pw = 1;
            while (pw < c.len) pw <<= 1;
            mask &= ~(pw - 1);
        }
        uint32_t base = c.start & mask;
        std::vector<int> want(128, 0);
        for (int k = 0; k < 20; k++) {
            long off = long(c.start - base) + long(k) * c.m;
            if (c.len) off = ((off % long(c.len)) + long(c.len)) % long(c.len);
            want[base + off - 0x3800] = 100 + k;
        }
        for (int a = 0; a < 128; a++)
            EXPECT_EQ(d->state.dram[a], want[a]) << std::hex << c.start << " addr " << a;
    }
}

TEST(Dag, AddressArithmeticIsDefinedForAnyRegisterValue) {
    // Index and modifier values a state record could hold (the loader refuses
    // them, but the arithmetic must not depend on that): the address wraps in
    // 14 bits and nothing overflows.
    Program p;
    p.emit(nop(), dm_imm(0, 0, 0x1234), modify(0, 0), dm_imm(4, 4, 0x5678), idle());
    auto d = rig_boot(p);
    d->state.i[0] = 0x7FFFF800u;  // data RAM 0x3800 in 14 bits
    d->state.m[0] = 0x7FFFFFFF;
    d->state.i[4] = 0xFFFFF801u;  // data RAM 0x3801
    d->state.m[4] = INT32_MIN;
    d->run_until(100);
    EXPECT_EQ(d->state.dram[0], 0x1234);
    EXPECT_EQ(d->state.dram[1], 0x5678);
    EXPECT_EQ(d->state.i[0], (0x3800u + 2 * 0x3FFFu) & 0x3FFF);
    EXPECT_EQ(d->state.i[4], 0x3801u);
}

TEST(Dag, BitReversedAddressingOnDag1Only) {
    Program p;
    p.emit(mode(BIT_REV, true), ld(I(0), 7), ld(M(0), 0x40), ld(L(0), 0));
    for (int j = 0; j < 8; j++) p.emit(dm_imm(0, 0, 100 + j));
    p.emit(move(dreg(AX1), I(0)));
    // I = 1 reads address 0x2000 (the ROM window) and post-modifies from 1.
    p.emit(ld(I(1), 1), ld(M(1), 2), comp_dm(MAC_NONE, 0, 0, AX0, 1, 1, false));
    // DAG2 is never reversed.
    p.emit(ld(I(4), 0x3900), ld(M(4), 0), ld(L(4), 0), dm_imm(4, 4, 0x77), idle());
    auto d = rig_run(p);
    for (uint32_t j = 0; j < 8; j++) {
        uint32_t a = 7 + 0x40 * j, r = 0;
        for (int b = 0; b < 14; b++)
            if (a & (1u << b)) r |= 1u << (13 - b);
        EXPECT_EQ(d->state.dram[r - 0x3800], 100 + j) << j;
    }
    EXPECT_EQ(d->state.bank.r[kAX1], 7 + 0x40 * 8);
    EXPECT_EQ(d->state.bank.r[kAX0], 0xFF00 | (p.words()[0] >> 16));
    EXPECT_EQ(d->state.i[1], 3u);
    EXPECT_EQ(d->state.dram[0x100], 0x77);
}

TEST(Dag, LoadImmediateReachesEveryRegisterGroup) {
    Program p;
    p.emit(ld(I(2), 0x123), ld(M(5), -3), ld(L(1), 8), ld(I(6), 0x3FFF), ld(L(7), 0x2001), ld(CNTR, 10),
           ld(dreg(AR), -2), modify(6, 5), idle());
    auto d = rig_run(p);
    EXPECT_EQ(d->state.i[2], 0x123u);
    EXPECT_EQ(d->state.m[5], -3);
    EXPECT_EQ(d->state.l[1], 8u);
    EXPECT_EQ(d->state.cmask[1], 0x3FF8u);
    EXPECT_EQ(d->state.cmask[7], 0u);
    EXPECT_EQ(d->state.i[6], 0x3FFCu);  // MODIFY (I6, M5): 0x3FFF - 3
    EXPECT_EQ(d->state.cntr, 10u);
    EXPECT_EQ(d->state.bank.r[kAR], 0xFFFE);
}

TEST(Flow, FlagOutputsAndFlagInBranches) {
    Program p;
    // Set FO, toggle FL0, set FL2; toggle FL0 and FL1, clear FL2; IF NE
    // toggle FO (ASTAT 0: taken); with AZ set the same word does nothing.
    p.emit(flag_out(3, 2, 0, 3), flag_out(0, 2, 2, 1), flag_out(2, 0, 0, 0, NE));
    p.emit(ld(ASTAT, 0x01), flag_out(2, 0, 0, 0, NE));
    p.emit(ldi(AX0, 0), flag_in_jump(0x30, true, false));  // FLAG_IN reads low: not taken
    p.emit(ldi(AX0, 1), flag_in_jump(0x30, false, true), ldi(AX1, 9), idle());
    p.org(0x30).emit(ldi(AY1, 7), rts());
    auto d = rig_run(p);
    EXPECT_EQ(d->state.flag_out, 0u);
    EXPECT_EQ(d->state.fl0, 0u);
    EXPECT_EQ(d->state.fl1, 1u);
    EXPECT_EQ(d->state.fl2, 0u);
    EXPECT_EQ(d->state.bank.r[kAX0], 1);
    EXPECT_EQ(d->state.bank.r[kAY1], 7);
    EXPECT_EQ(d->state.bank.r[kAX1], 9);
    EXPECT_EQ(d->state.idle, 1u);
}

TEST(Irq, TimerWithNestingClearsOnlyItsOwnBit) {
    Program p;
    p.ref(jump(0), "start");
    p.org(0x18).emit(move(dreg(AR), IMASK), dm_wr(dreg(AR), 0x3800), rti());
    p.org(0x40).at("start");
    p.emit(ldi(AX0, 50), dm_wr(dreg(AX0), 0x3FFC), dm_wr(dreg(AX0), 0x3FFD), ld(ICNTL, 0x10), ld(IMASK, 0x3F),
           mode(TIMER, true));
    p.at("w").emit(idle()).ref(jump(0), "w");
    auto d = rig_run(p, 200);
    EXPECT_EQ(d->state.dram[0], 0x3E);
    EXPECT_EQ(d->state.imask, 0x3Fu);
}

TEST(Flow, IndirectJumpsAndCallsAndStatusRestore) {
    Program p;
    p.ref(jump(0), "start");
    // IRQ2 handler switches to the secondary bank; RTI brings the primary back.
    p.org(0x04).emit(mode(SEC_REG, true), ldi(AX0, 0x0BAD), rti());
    p.org(0x40).at("start");
    p.ref(ld(I(5), 0), "sub").ref(ld(I(7), 0), "done");
    p.emit(ldi(AX0, 0x0600D), jump_ind(5, T, true), ldi(AX1, 2), ld(ICNTL, 0x04), ld(IFC, 0x0800),
           ld(IMASK, 0x20), nop(), jump_ind(7, EQ), jump_ind(7, T), ldi(AX1, 99));
    p.at("sub").emit(ldi(AY1, 1), rts());
    p.at("done").emit(idle());
    auto d = rig_run(p);
    // The first visit of "sub" comes by the call and returns; falling into it
    // later is skipped by the jump to "done".
    EXPECT_EQ(d->state.bank.r[kAY1], 1);
    EXPECT_EQ(d->state.bank.r[kAX1], 2);
    EXPECT_EQ(d->state.bank.r[kAX0], 0x600D);
    EXPECT_EQ(d->state.alt.r[kAX0], 0x0BAD);
    EXPECT_EQ(d->state.mstat, 0u);
    EXPECT_EQ(d->state.pc_sp, 0);
}

TEST(Flow, OnlyJumpsCountTheCounter) {
    // DO UNTIL CE with CNTR 10 and an IF NOT CE computation in the body: ten
    // passes; the computation holds on all but the last (CNTR 1) and counts
    // nothing.
    Program p;
    p.emit(ldi(AR, 0), comp(ALU_Y, 0, Y_ZERO, T, true), ldi(AY0, 1), ld(CNTR, 50), ld(CNTR, 10));
    p.ref(do_until(0, CE), "body").emit(comp(ALU_ADD, X_AR, Y_AY0));
    p.at("body").emit(comp(ALU_Y_INC, 0, Y_AF, CE, true));
    // A conditional return on NOT CE at CNTR 1 does not return and does not
    // pop; the jump then counts 1 -> 0 and pops the 50.
    p.emit(ld(CNTR, 1)).ref(call(0), "sub");
    p.emit(ldi(AX0, 7)).ref(jump(0, CE), "skip").emit(ldi(AX1, 8));
    p.at("skip").emit(idle());
    p.at("sub").emit(rts(CE), ldi(AY1, 3), rts());
    auto d = rig_run(p);
    EXPECT_EQ(d->state.bank.r[kAR], 10);
    EXPECT_EQ(d->state.bank.r[kAF], 9);
    EXPECT_EQ(d->state.bank.r[kAY1], 3);
    EXPECT_EQ(d->state.bank.r[kAX0], 7);
    EXPECT_EQ(d->state.bank.r[kAX1], 8);
    EXPECT_EQ(d->state.cntr, 50u);
}
