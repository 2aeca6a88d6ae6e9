// Timing: the catch-up loop, the timer, SPORT1 output, the sample queue, the
// wait-loop detector, and the state record.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>

#include "tests/sound/dcs_rig.h"

using namespace dsp;

namespace {

constexpr uint32_t kTscale = 0x3FFB, kTcount = 0x3FFC, kTperiod = 0x3FFD, kSport = 0x3FEF, kSclkDiv = 0x3FF1,
                   kSportCtl = 0x3FF2, kSysCtl = 0x3FFF;

Program& wr(Program& p, uint32_t addr, int32_t v) {
    return p.emit(ldi(AX0, v), dm_wr(dreg(AX0), addr));
}

// Timer handler counts in AR; the main program idles.
Program timer_program(int tscale, int tcount, int tperiod, uint32_t imask = 1) {
    Program p;
    p.ref(jump(0), "start").org(0x18).emit(comp(ALU_ADD, X_AR, Y_AY0), rti());
    p.org(0x40).at("start").emit(ldi(AY0, 1), ldi(AR, 0));
    wr(p, kTscale, tscale);
    wr(p, kTcount, tcount);
    wr(p, kTperiod, tperiod);
    p.emit(ld(IMASK, int32_t(imask)), mode(TIMER, true));
    p.at("wait").emit(idle()).ref(jump(0), "wait");
    return p;
}

// SPORT1 output of a 256-sample ramp buffer at DM 0x0100 through I0; IRQ1
// counts in AF.
Program ramp_program(int len = 256) {
    Program p;
    p.ref(jump(0), "start").org(0x10).emit(comp(ALU_Y_INC, 0, Y_AF, T, true), rti());
    p.org(0x40).at("start");
    p.emit(ldi(AY0, 1), ldi(AR, 0), ld(I(1), 0x100), ld(M(1), 1), ld(L(1), 0), ld(CNTR, len));
    p.ref(do_until(0, CE), "fill").at("fill").emit(comp_dm(ALU_ADD, X_AR, Y_AY0, AR, 1, 1, true));
    p.emit(ld(I(0), 0x100), ld(L(0), len), ld(M(0), 1));
    wr(p, kSysCtl, 0x0800);
    wr(p, kSport, 0x0002);
    p.emit(ld(ICNTL, 0x02), ld(IMASK, 0x04), ld(TX1, 0));
    p.at("wait").emit(idle()).ref(jump(0), "wait");
    return p;
}

std::vector<int16_t> pull_all(Dcs& d) {
    std::vector<int16_t> v(d.queued_samples());
    v.resize(d.pull_samples(v.data(), v.size()));
    return v;
}

bool same_block(const Dcs& a, const Dcs& b) {
    return std::memcmp(&a.state, &b.state, sizeof a.state) == 0;
}

// Runs `d` to `cycle` with the instruction profile on; the instructions it
// ran (the profile is left cleared).
uint64_t instructions_to(Dcs& d, uint64_t cycle) {
    std::memset(g_dcs_prof, 0, sizeof g_dcs_prof);
    g_dcs_prof_on = true;
    d.run_until(cycle);
    g_dcs_prof_on = false;
    uint64_t total = 0;
    for (uint64_t c : g_dcs_prof) total += c;
    std::memset(g_dcs_prof, 0, sizeof g_dcs_prof);
    g_dcs_dbg = nullptr;
    return total;
}

}  // namespace

TEST(Timer, PeriodicExpiries) {
    auto d = rig_boot(timer_program(0, 99, 99));
    d->run_until(50);
    ASSERT_EQ(d->state.timer_on, 1u);
    uint64_t e = d->state.tstart;
    for (int k = 1; k <= 5; k++) {
        d->run_until(e + 100 * k - 1);
        EXPECT_EQ(d->state.tfired, uint32_t(k - 1));
        d->run_until(e + 100 * k);
        EXPECT_EQ(d->state.tfired, uint32_t(k));
        EXPECT_EQ(d->state.next_timer, e + 100 * (k + 1));
    }
    d->run_until(e + 550);
    EXPECT_EQ(d->state.bank.r[kAR], 5);
}

TEST(Timer, ScaleAndCountAndRead) {
    // TSCALE 3 (scale 4), TCOUNT 9, TPERIOD 19: first expiry after 40 cycles,
    // then every 80.
    auto d = rig_boot(timer_program(3, 9, 19));
    d->run_until(200);
    uint64_t e = d->state.tstart;
    EXPECT_EQ(d->state.next_timer, e + 40 + 80 * (d->state.tfired));
    d->run_until(e + 40 + 80 * 3);
    EXPECT_EQ(d->state.tfired, 4u);
    EXPECT_EQ(d->state.next_timer, e + 40 + 80 * 4);
}

TEST(Timer, ShortPeriodFiresOnce) {
    auto d = rig_boot(timer_program(0, 5, 5));
    d->run_until(5000);
    EXPECT_EQ(d->state.tfired, 1u);
    EXPECT_EQ(d->state.next_timer, kDcsNever);
    EXPECT_EQ(d->state.bank.r[kAR], 1);
}

TEST(Timer, ExpiryCountPastThirtyTwoBitsKeepsTheSchedule) {
    // Scale 2, period 0: an expiry every 2 cycles. Start the count just below
    // where 32 bits and the rebase point lie and follow 40 expiries.
    for (uint64_t k0 : {0x3FFFFFF0ull, 0xFFFFFFF0ull}) {
        auto d = rig_boot(timer_program(1, 0, 0, 0));
        d->run_until(200);
        DcsState& s = d->state;
        s.cycles += 1ull << 40;
        // k0 expiries done: the next one is due at start + 2 * (k0 + 1).
        uint64_t start = s.cycles - 2 * k0;
        s.tstart = start;
        s.tfired = uint32_t(k0);
        s.next_timer = start + 2 * (k0 + 1);
        for (uint64_t n = 1; n <= 40; n++) {
            uint64_t t = s.next_timer;
            ASSERT_EQ(t, start + 2 * (k0 + n)) << "expiry " << n;
            d->run_until(t);
        }
    }
}

TEST(Timer, FoldingTheExpiryCountWithTcountBelowTperiod) {
    // TCOUNT 9, TPERIOD 99, scale 1: the first expiry 10 cycles after the
    // start, then one every 100. Start a few expiries short of the fold and
    // follow it: the schedule, the count that the handler reads at each
    // expiry and a save and load all stay right.
    Program p;
    p.ref(jump(0), "start").org(0x18).emit(dm_rd(dreg(SR0), kTcount), comp(ALU_ADD, X_AR, Y_AY0), rti());
    p.org(0x40).at("start").emit(ldi(AY0, 1), ldi(AR, 0));
    wr(p, kTcount, 9);
    wr(p, kTperiod, 99);
    p.emit(ld(IMASK, 1), mode(TIMER, true));
    p.at("wait").emit(idle()).ref(jump(0), "wait");
    auto d = rig_boot(p);
    d->run_until(200);
    DcsState& s = d->state;
    ASSERT_EQ(s.timer_on, 1u);
    s.cycles += 1ull << 40;
    const uint64_t k0 = kDcsTimerRebase - 3;
    uint64_t start = s.cycles - ((k0 - 1) * 100 + 10);  // expiry k0 was now
    s.tstart = start;
    s.tfired = uint32_t(k0);
    s.next_timer = start + k0 * 100 + 10;
    for (uint64_t n = 1; n <= 6; n++) {
        uint64_t t = s.next_timer;
        ASSERT_EQ(t, start + (k0 + n - 1) * 100 + 10) << "expiry " << n;
        s.bank.r[kSR0] = 0;
        d->run_until(t + 50);
        EXPECT_EQ(s.bank.r[kSR0], 99) << "count read at expiry " << n;
        EXPECT_LE(s.tstart, s.cycles) << "expiry " << n;
        FILE* f = std::tmpfile();
        d->save(f);
        std::rewind(f);
        auto other = rig_boot(p);
        std::string err;
        EXPECT_TRUE(other->load(f, &err)) << "expiry " << n << ": " << err;
        std::fclose(f);
    }
    EXPECT_LT(s.tfired, kDcsTimerRebase);
}

TEST(Sport, SampleRateTable) {
    struct Case {
        int r17, r18;
        uint64_t period;
        double rate;
    } cases[] = {{0, 0, 81920, 31250.0},
                 {9, 0x4000, 81920, 31250.0},
                 {4, 0x4000, 40960, 62500.0},
                 {4, 0, 81920, 31250.0},
                 {19, 0x4000, 163840, 15625.0}};
    for (const Case& c : cases) {
        Program p;
        p.emit(ld(I(0), 0x100), ld(L(0), 256), ld(M(0), 1));
        wr(p, kSclkDiv, c.r17);
        wr(p, kSportCtl, c.r18);
        wr(p, kSysCtl, 0x0800);
        wr(p, kSport, 0x0002);
        p.emit(ld(TX1, 0), idle());
        auto d = rig_run(p, 100);
        EXPECT_EQ(d->state.sample_period, c.period) << c.r17;
        EXPECT_EQ(d->sample_rate(), c.rate) << c.r17;
        EXPECT_EQ(d->state.pump_step, c.period * 256 / 2);
    }
}

TEST(Sport, RampComesBackInOrderWithIrq1EverySecondPump) {
    auto d = rig_boot(ramp_program());
    d->sound_enabled = true;
    d->run_until(1000);
    uint64_t first = d->state.next_pump;
    ASSERT_NE(first, kDcsNever);
    EXPECT_EQ(d->state.pump_step >> 8, 40960u);
    d->run_until(first + 40960 * 9 + 20);  // ten pumps, the last IRQ1 handled
    std::vector<int16_t> got = pull_all(*d);
    ASSERT_EQ(got.size(), 1280u);
    for (size_t k = 0; k < got.size(); k++) ASSERT_EQ(got[k], int16_t(k % 256)) << k;
    EXPECT_EQ(d->state.bank.r[kAF], 5);
    int16_t none[4];
    EXPECT_EQ(d->pull_samples(none, 4), 0u);
}

TEST(Sport, AutobufferInterruptWaitsWhileMasked) {
    // IRQ1 refills the whole 256-sample buffer with the next block number; a
    // command handler of 30,000 cycles (IMASK cleared meanwhile) comes every
    // 61,440 cycles, so every third buffer ends inside it. With ICNTL at its
    // power-on value the interrupt must wait for the RTI, not be lost: every
    // block plays once, 256 samples of one value, one more each time.
    Program p;
    p.ref(jump(0), "start");
    p.org(0x04).emit(dm_rd(dreg(SI), 0x3400), ld(CNTR, 15000));
    p.ref(do_until(0, CE), "busy").emit(nop()).at("busy").emit(nop()).emit(rti());
    p.org(0x10).emit(comp(ALU_ADD, X_AR, Y_AY0), ld(I(2), 0x100), ld(M(2), 1), ld(L(2), 0), ld(CNTR, 256));
    p.ref(do_until(0, CE), "fill").at("fill").emit(comp_dm(MAC_NONE, 0, 0, AR, 2, 2, true)).emit(rti());
    p.org(0x40).at("start").emit(ldi(AY0, 1), ldi(AR, 0));
    p.emit(ld(I(0), 0x100), ld(L(0), 256), ld(M(0), 1));
    wr(p, kSysCtl, 0x0800);
    wr(p, kSport, 0x0002);
    p.emit(ld(IMASK, 0x24), ld(TX1, 0));
    p.at("wait").emit(idle()).ref(jump(0), "wait");
    auto d = rig_boot(p);
    d->sound_enabled = true;
    for (uint64_t k = 0; k < 60; k++) {
        d->run_until(10000 + 61440 * k);
        d->data_w(uint16_t(k));
    }
    d->run_until(10000 + 61440 * 60);
    std::vector<int16_t> v = pull_all(*d);
    ASSERT_GT(v.size(), 256u * 40);
    size_t runs = 0;
    for (size_t a = 0; a < v.size();) {
        size_t b = a;
        while (b < v.size() && v[b] == v[a]) b++;
        if (b < v.size()) {
            ASSERT_EQ(b - a, 256u) << "block " << v[a] << " at sample " << a;
            ASSERT_EQ(v[b], int16_t(v[a] + 1)) << "after block " << v[a];
        }
        runs++;
        a = b;
    }
    EXPECT_GE(runs, 40u);
}

TEST(Sport, PullTakesOldestFirstAndQueueIsTrimmed) {
    auto d = rig_boot(ramp_program());
    d->sound_enabled = true;
    d->run_until(1000);
    uint64_t first = d->state.next_pump;
    d->run_until(first + 40960);
    int16_t buf[100];
    EXPECT_EQ(d->pull_samples(buf, 100), 100u);
    EXPECT_EQ(buf[99], 99);
    EXPECT_EQ(d->queued_samples(), 156u);
    std::vector<int16_t> big(1000);
    EXPECT_EQ(d->pull_samples(big.data(), big.size()), 156u);
    EXPECT_EQ(big[0], 100);
    EXPECT_EQ(d->queued_samples(), 0u);
    // Pump 3127 leaves exactly 400,000 samples queued; pump 3128 brings 400,128
    // and the trim to the newest 200,000.
    d->run_until(first + 40960ull * 3126);
    EXPECT_EQ(d->queued_samples(), 400000u);
    d->run_until(first + 40960ull * 3127);
    std::vector<int16_t> rest = pull_all(*d);
    ASSERT_EQ(rest.size(), 200000u);
    EXPECT_EQ(rest.front(), int16_t((3128 * 128 - 200000) % 256));
    EXPECT_EQ(rest.back(), 255);
}

TEST(Sport, WithoutSoundEnabledNothingIsQueued) {
    auto d = rig_boot(ramp_program());
    d->run_until(200000);
    EXPECT_EQ(d->queued_samples(), 0u);
    EXPECT_GT(d->state.bank.r[kAF], 1);
}

TEST(Sport, DisabledSport1StopsThePumpAndKeepsTheRate) {
    Program p;
    p.emit(ld(I(0), 0x100), ld(L(0), 256), ld(M(0), 1));
    wr(p, kSysCtl, 0x0800);
    wr(p, kSport, 0x0002);
    p.emit(ld(TX1, 0), move(dreg(AY1), dreg(AX0)));
    wr(p, kSportCtl, 0x4000);
    wr(p, kSclkDiv, 4);
    wr(p, kSysCtl, 0x0000);
    p.emit(ld(TX1, 0), idle());
    auto d = rig_run(p, 200);
    EXPECT_EQ(d->state.next_pump, kDcsNever);
    EXPECT_EQ(d->state.pump_step, 0u);
    EXPECT_EQ(d->sample_rate(), 31250.0);
}

TEST(Sport, PumpNeverComesMoreOftenThanOneSamplePeriod) {
    // L 16 with M -1 (modifier 0xFFFF) and the fastest clock: the half-buffer
    // holds no whole sample; the pump still waits one sample period.
    Program p;
    p.emit(ld(I(0), 0x100), ld(L(0), 16), ld(M(0), -1));
    wr(p, kSysCtl, 0x0800);
    wr(p, kSport, 0x0002);
    wr(p, kSportCtl, 0x4000);
    wr(p, kSclkDiv, 0);
    p.emit(ld(TX1, 0), idle());
    auto d = rig_run(p, 200);
    EXPECT_EQ(d->state.sample_period, 8192u);
    EXPECT_EQ(d->state.pump_step, 8192u);
    uint64_t next = d->state.next_pump;
    d->run_until(next);
    EXPECT_EQ(d->state.next_pump, next + 32);
    d->run_until(2000000);
    EXPECT_EQ(d->state.cycles, 2000000u);
}

TEST(WaitLoop, SpinOnItselfCostsOneInstructionPerSlice) {
    Program p;
    wr(p, kTcount, 99);
    wr(p, kTperiod, 99);
    p.emit(mode(TIMER, true));
    p.at("spin").ref(jump(0), "spin");
    Program q;
    wr(q, kTcount, 99);
    wr(q, kTperiod, 99);
    q.emit(mode(TIMER, true));
    q.at("spin").emit(nop(), ldi(AX0, 3), comp(ALU_ADD, X_AX0, Y_AY0)).ref(jump(0), "spin");
    for (const Program* prog : {&p, &q}) {
        auto d = rig_boot(*prog);
        const uint64_t total = instructions_to(*d, 20000);
        // About 200 timer slices; the loop is recognised within two passes.
        EXPECT_LT(total, prog == &p ? 230u : 200u * 9 + 20) << (prog == &p ? "self" : "loop");
        EXPECT_EQ(d->state.cycles, 20000u);
    }
}

TEST(WaitLoop, CountedDelayLoopsRunTheirCount) {
    // Delay loops on the counter are not frozen: they run every pass.
    for (int words : {0, 2}) {
        Program p;
        p.emit(ld(CNTR, 1000)).at("w");
        for (int k = 0; k < words; k++) p.emit(nop());
        p.ref(jump(0, CE), "w").emit(ldi(AX0, 1), idle());
        auto d = rig_boot(p);
        uint64_t pass = uint64_t(words) + 1;
        d->run_until(500 * pass);
        EXPECT_EQ(d->state.bank.r[kAX0], 0) << words;
        EXPECT_NEAR(double(d->state.cntr), 500.0, 2.0) << words;
        d->run_until(1000 * pass + 10);
        EXPECT_EQ(d->state.bank.r[kAX0], 1) << words;
    }
}

TEST(WaitLoop, LoopThatRewritesTheWordKeepingItBusyBecomesOne) {
    // In external RAM: a data write that stores AX0 over its own upper 16
    // bits (the low byte is 0), a move of 0 into AX0, a jump back. The
    // first pass leaves the write as it was, so the jump finds no wait
    // loop; the second turns it into a NOP, after which the loop is one.
    constexpr uint32_t kWrite = dm_wr(dreg(AX0), 0x0100);
    static_assert((kWrite & 0xFF) == 0);
    const uint32_t words[3] = {kWrite, move(dreg(AX0), dreg(AY0)), jump(0x900)};
    Program p;
    for (uint32_t k = 0; k < 3; k++)
        p.emit(ld(PX, int32_t(words[k] & 0xFF)), ldi(SI, int32_t(words[k] >> 8)),
               ld(I(4), int32_t(0x900 + k)), ld(M(4), 0), ld(L(4), 0),
               comp_pm(MAC_NONE, 0, 0, SI, 4, 4, true));
    p.emit(ldi(AX0, int32_t(kWrite >> 8)), ldi(AY0, 0), jump(0x900));
    auto d = rig_boot(p);
    const uint64_t total = instructions_to(*d, 20000);
    EXPECT_EQ(d->state.eram[0x100], 0u);
    EXPECT_LT(total, 100u);
    EXPECT_EQ(d->state.cycles, 20000u);
}

TEST(WaitLoop, CandidateIsForgottenAtEveryCall) {
    // Five-word wait loop: the first pass takes the candidate at cycle 4, the
    // second would skip at cycle 9.
    Program p;
    p.at("w").emit(nop(), nop(), nop(), nop()).ref(jump(0), "w");
    auto a = rig_boot(p);
    auto b = rig_boot(p);
    a->run_until(6);
    b->state = a->state;  // a restore: b holds no candidate
    b->forget_idle_candidate();
    a->run_until(12);
    b->run_until(12);
    EXPECT_TRUE(same_block(*a, *b)) << "pc " << a->state.pc << " vs " << b->state.pc;
    a->run_until(50);
    b->run_until(50);
    EXPECT_TRUE(same_block(*a, *b));
}

namespace {
// A busy program: timer and IRQ1 handlers writing memory, a command handler,
// and a main loop that is not a wait loop.
Program busy_program() {
    Program p;
    p.ref(jump(0), "start");
    p.org(0x04).emit(dm_rd(dreg(SI), 0x3400), dm_wr(dreg(SI), 0x3400), rti());
    p.org(0x10).emit(comp(ALU_Y_INC, 0, Y_AF, T, true), comp(ALU_Y, 0, Y_AF), dm_wr(dreg(AR), 0x3901), rti());
    p.org(0x18).emit(comp_dm(ALU_ADD, X_MR0, Y_AY0, MR0, 2, 2, true), rti());
    p.org(0x40).at("start");
    p.emit(ldi(AY0, 1), ld(I(2), 0x3880), ld(M(2), 1), ld(L(2), 32));
    p.emit(ld(I(1), 0x100), ld(M(1), 1), ld(L(1), 0), ld(CNTR, 256), ldi(AR, 0));
    p.ref(do_until(0, CE), "fill").at("fill").emit(comp_dm(ALU_ADD, X_AR, Y_AY0, AR, 1, 1, true));
    p.emit(ld(I(0), 0x100), ld(L(0), 256), ld(M(0), 1));
    wr(p, kSysCtl, 0x0800);
    wr(p, kSport, 0x0002);
    wr(p, kTcount, 777);
    wr(p, kTperiod, 777);
    p.emit(ld(ICNTL, 0x16), ld(IMASK, 0x25), mode(TIMER, true), ld(TX1, 0));
    p.emit(ld(I(3), 0x3800), ld(M(3), 1), ld(L(3), 64), ldi(MX0, 3), ldi(MY0, 5));
    p.at("main").emit(comp_dm(MAC_ADD_SS, X_MX0, Y_MY0, MR1, 3, 3, true)).ref(jump(0), "main");
    return p;
}
}  // namespace

TEST(State, SplitRunsGiveIdenticalBlocks) {
    Program p = busy_program();
    auto a = rig_boot(p);
    auto b = rig_boot(p);
    a->sound_enabled = b->sound_enabled = true;
    const uint64_t cmds[][2] = {{5000, 0x11}, {90000, 0x22}, {90001, 0x33}, {250000, 0x44}};
    std::mt19937 rng(3);
    uint64_t t = 0;
    for (const auto& c : cmds) {
        a->run_until(c[0]);
        while (t < c[0]) {
            t = std::min<uint64_t>(c[0], t + 1 + rng() % 5000);
            b->run_until(t);
        }
        a->data_w(uint16_t(c[1]));
        b->data_w(uint16_t(c[1]));
    }
    a->run_until(400000);
    while (t < 400000) b->run_until(t = std::min<uint64_t>(400000, t + 1 + rng() % 3000));
    EXPECT_TRUE(same_block(*a, *b));
    EXPECT_EQ(pull_all(*a), pull_all(*b));
    EXPECT_GT(a->state.bank.r[kAF], 3);
    EXPECT_GT(a->state.tfired, 100u);
}

TEST(State, RecordFormat) {
    auto a = rig_boot(busy_program());
    a->run_until(50000);
    EXPECT_EQ(Dcs::state_bytes(), 13980u);
    FILE* f = std::tmpfile();
    a->save(f);
    EXPECT_EQ(std::ftell(f), 13980);
    std::rewind(f);
    unsigned char head[4];
    ASSERT_EQ(std::fread(head, 1, 4, f), 4u);
    EXPECT_EQ(head[0], 0x98);
    EXPECT_EQ(head[1], 0x36);
    EXPECT_EQ(head[2], 0);
    EXPECT_EQ(head[3], 0);
    std::fclose(f);
}

TEST(State, SaveLoadIntoAFreshBoardAndContinue) {
    Program p = busy_program();
    auto a = rig_boot(p);
    a->sound_enabled = true;
    a->run_until(100000);
    a->data_w(0x77);
    a->run_until(123457);
    pull_all(*a);
    FILE* f = std::tmpfile();
    a->save(f);
    std::rewind(f);
    auto b = rig_boot(p);
    b->sound_enabled = true;
    b->run_until(777);  // some other state first
    std::string err;
    ASSERT_TRUE(b->load(f, &err)) << err;
    std::fclose(f);
    EXPECT_TRUE(same_block(*a, *b));
    a->run_until(500000);
    b->run_until(500000);
    EXPECT_TRUE(same_block(*a, *b));
    std::vector<int16_t> sa = pull_all(*a), sb = pull_all(*b);
    EXPECT_GT(sa.size(), 1000u);
    EXPECT_EQ(sa, sb);
}

TEST(State, OutputDueOnABoardWithoutRomsKeepsItsStatesLoadable) {
    // A state saved with sound running, loaded where the sound ROMs are
    // missing: time passes, and what that board saves still loads.
    auto a = rig_boot(busy_program());
    a->sound_enabled = true;
    a->run_until(123457);
    ASSERT_NE(a->state.next_pump, kDcsNever);
    FILE* f = std::tmpfile();
    a->save(f);
    std::rewind(f);
    Dcs b;
    b.power_on();
    std::string err;
    ASSERT_TRUE(b.load(f, &err)) << err;
    std::fclose(f);
    b.run_until(a->state.cycles + 5000000);
    EXPECT_TRUE(Dcs::check_state(b.state, &err)) << err;
    f = std::tmpfile();
    b.save(f);
    std::rewind(f);
    Dcs c;
    c.power_on();
    EXPECT_TRUE(c.load(f, &err)) << err;
    std::fclose(f);
}

TEST(State, ABoardWithoutRomsLoadsWhatItSaves) {
    // Nothing ever resets the DSP of a board without its sound ROMs: its
    // address registers stay as power-on cleared them, at every moment of
    // its life (held in reset, let go, sent commands, time passing).
    Dcs b;
    b.power_on();
    std::string err;
    for (int step = 0; step < 4; step++) {
        if (step == 1) b.reset_w(0);
        if (step == 2) b.reset_w(1);
        if (step == 3) b.data_w(0x55);
        b.run_until(b.state.cycles + 40000);
        EXPECT_TRUE(Dcs::check_state(b.state, &err)) << "step " << step << ": " << err;
        FILE* f = std::tmpfile();
        b.save(f);
        std::rewind(f);
        Dcs c;
        c.power_on();
        ASSERT_TRUE(c.load(f, &err)) << "step " << step << ": " << err;
        std::fclose(f);
        EXPECT_EQ(std::memcmp(&b.state, &c.state, sizeof b.state), 0) << "step " << step;
    }
    // A register whose length was never written keeps the zero mask while
    // its index moves (a state a running core can reach); a length without
    // its mask, or a base outside the mask, is still refused.
    DcsState s = b.state;
    s.i[3] = 0x1234;
    s.m[3] = -5;
    EXPECT_TRUE(Dcs::check_state(s, &err)) << err;
    const struct { uint32_t l, cbase; } refused[] = {{4, 0}, {0, 0x10}};
    for (const auto& c : refused) {
        s = b.state;
        s.l[2] = c.l;
        s.cbase[2] = c.cbase;
        EXPECT_FALSE(Dcs::check_state(s, &err)) << c.l << " " << c.cbase;
        EXPECT_EQ(err, "registro de sonido no válido: registros de dirección");
    }
}

TEST(State, BadRecordsAreRefusedAndChangeNothing) {
    Program p = busy_program();
    auto src = rig_boot(p);
    src->run_until(60000);
    struct Case {
        const char* what;
        void (*edit)(DcsState&);
    } cases[] = {
        {"pc stack depth", [](DcsState& s) { s.pc_sp = 17; }},
        {"count stack depth", [](DcsState& s) { s.cnt_sp = -1; }},
        {"status stack depth", [](DcsState& s) { s.stat_sp = 5; }},
        {"loop stack depth", [](DcsState& s) { s.loop_sp = 9; }},
        {"loop code", [](DcsState& s) { s.loop_cond = 16; }},
        {"autobuffer register", [](DcsState& s) { s.ab_ireg = 8; }},
        {"autobuffer modifier", [](DcsState& s) { s.ab_mod = 0x80000000u; }},
        {"timer scale", [](DcsState& s) { s.tscale = 0; }},
        {"pump in the past", [](DcsState& s) { s.next_pump = s.cycles - 1; }},
        {"timer in the past", [](DcsState& s) { s.next_timer = s.cycles - 5; }},
        {"padding", [](DcsState& s) { s.pad0[1] = 1; }},
        {"pump every 1/256 cycle", [](DcsState& s) { s.pump_step = 1; }},
        {"pump step off its set-up", [](DcsState& s) { s.pump_step += 8192; }},
        {"sample period", [](DcsState& s) { s.sample_period = 81921; }},
        {"pump position", [](DcsState& s) { s.pump_pos += 512; }},
        {"pump stopped with a next pump", [](DcsState& s) { s.pump_step = 0; }},
        {"timer off its schedule", [](DcsState& s) { s.next_timer += 1; }},
        {"timer expiry count", [](DcsState& s) { s.tfired = kDcsTimerRebase; }},
        {"timer off but due", [](DcsState& s) { s.timer_on = 0; }},
        {"index register", [](DcsState& s) { s.i[3] = 0x7FFFFFFF; }},
        {"modifier register", [](DcsState& s) { s.m[5] = 0x7FFFFFFF; }},
        {"length register", [](DcsState& s) { s.l[1] = 0x4000; }},
        {"circular mask", [](DcsState& s) { s.cmask[0] = 0x3FFF; }},
        {"circular base", [](DcsState& s) { s.cbase[0] = 0x01; }},
    };
    auto dst = rig_boot(p);
    dst->sound_enabled = true;
    dst->run_until(90000);
    const std::vector<int16_t> none;
    DcsState before = dst->state;
    size_t queued = dst->queued_samples();
    for (const Case& c : cases) {
        DcsState s = src->state;
        c.edit(s);
        FILE* f = std::tmpfile();
        uint32_t size = sizeof s;
        std::fwrite(&size, 4, 1, f);
        std::fwrite(&s, sizeof s, 1, f);
        std::rewind(f);
        std::string err;
        EXPECT_FALSE(dst->load(f, &err)) << c.what;
        EXPECT_FALSE(err.empty()) << c.what;
        std::fclose(f);
        EXPECT_EQ(std::memcmp(&before, &dst->state, sizeof before), 0) << c.what;
        EXPECT_EQ(dst->queued_samples(), queued) << c.what;
    }
    // A wrong size word and a short record.
    for (int variant = 0; variant < 2; variant++) {
        FILE* f = std::tmpfile();
        uint32_t size = variant == 0 ? 13975 : 13976;
        std::fwrite(&size, 4, 1, f);
        std::fwrite(&src->state, variant == 0 ? sizeof src->state : 1000, 1, f);
        std::rewind(f);
        EXPECT_FALSE(dst->load(f));
        std::fclose(f);
        EXPECT_EQ(std::memcmp(&before, &dst->state, sizeof before), 0);
    }
}

TEST(State, PowerOnClearsTheBlockButTheCommandCount) {
    auto a = rig_boot(busy_program());
    a->sound_enabled = true;
    a->run_until(100000);
    a->data_w(1);
    a->data_w(2);
    a->run_until(200000);
    a->power_on();
    a->reset_w(1);
    auto b = rig_boot(busy_program());
    EXPECT_EQ(a->state.commands, 2u);
    b->state.commands = 2;
    EXPECT_TRUE(same_block(*a, *b));
    EXPECT_EQ(a->queued_samples(), 0u);
}

TEST(Profile, ExitDump) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            unsetenv("ZV_DCSPROF");
            std::fprintf(stderr, "end\n");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "^end\n$");
    EXPECT_EXIT(
        {
            setenv("ZV_DCSPROF", "1", 1);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "^\\[dcsprof\\] total 0\n$");
}

TEST(Timer, ReadingTheCountLeavesTheScheduleAlone) {
    Program p;
    wr(p, kTcount, 99);
    wr(p, kTperiod, 99);
    p.emit(mode(TIMER, true));
    p.at("poll").emit(dm_rd(dreg(AX1), kTcount), move(dreg(AY1), dreg(AX1)));
    p.emit(dm_wr(dreg(AX1), 0x3800)).ref(jump(0), "poll");
    auto d = rig_boot(p);
    d->run_until(20);
    uint64_t e = d->state.tstart;
    d->run_until(e + 350);
    EXPECT_EQ(d->state.tfired, 3u);
    EXPECT_EQ(d->state.next_timer, e + 400);
    EXPECT_EQ(d->state.tcount, 99u);
    // The last read came a few cycles before e + 350, where the count, reloaded
    // to 99 at every expiry, is down to 99 - 50.
    uint16_t seen = d->state.dram[0];
    EXPECT_GE(seen, 49);
    EXPECT_LE(seen, 49 + 5);
}
