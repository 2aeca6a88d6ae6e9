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
