// What the loop offers the pieces around it: when the idle-loop detector is
// asked, restarts after ZvRedirect, instruction statistics switch.
#include "tests/board/cpu_harness.h"

namespace {

using namespace mips;

struct DetectorCall {
    uint32_t branch, target, pc;
    bool in_slot;
};
std::vector<DetectorCall> g_calls;
int g_redirects_left;

class CpuLoop : public CpuHarness {
  protected:
    void SetUp() override {
        CpuHarness::SetUp();
        g_calls.clear();
        g_zv_idle_detector = [](ZvCpu& c, uint32_t b, uint32_t t) {
            g_calls.push_back({b, t, c.pc, c.in_delay_slot != 0});
            guard(c, b, t);
        };
    }
};

TEST_F(CpuLoop, DetectorRunsAtTakenBackwardTransfersOnly) {
    const uint32_t b = kCodeBase + 8;
    run_code({
        enc_i(kOpAddiu, 10, 10, 1),
        enc_i(kOpSltiu, 10, 11, 3),
        enc_i(kOpBne, 11, 0, 0xFFFD),  // backward, taken twice, then falls through
        kNop,
        enc_i(kOpBeq, 0, 0, 1),  // forward
        kNop,
        kNop,
        enc_i(kOpRegimm, 0, kRiBgezal, 1),  // bgezal r0: forward and a link
        kNop,
        kNop,
    });
    ASSERT_EQ(g_calls.size(), 2u);
    for (const DetectorCall& c : g_calls) {
        EXPECT_EQ(c.branch, b);
        EXPECT_EQ(c.target, kCodeBase);
        EXPECT_EQ(c.pc, b + 4);  // the delay slot is set up first
        EXPECT_TRUE(c.in_slot);
    }
    // Calls never ask the detector, even backwards.
    g_calls.clear();
    cpu.cycles_left = cpu.deadline = 6496;
    cpu.gpr[10] = 0;
    put_words(kCodeBase, {enc_i(kOpAddiu, 10, 10, 1), enc_i(kOpSltiu, 10, 11, 3), enc_i(kOpBeq, 11, 0, 3),
                          kOpJal << 26 | ((kCodeBase >> 2) & 0x3FFFFFF), kNop, kNop, kStopWord});
    run_at(kCodeBase);
    EXPECT_EQ(cpu.gpr[10], 3u);
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(CpuLoop, RedirectRestartsAtTheSavedStateAndClearsCompiledDepth) {
    g_redirects_left = 1;
    g_zv_idle_detector = [](ZvCpu& c, uint32_t, uint32_t) {
        if (g_redirects_left-- > 0) {
            c.rec_depth = 3;
            c.rec_eret = 1;
            throw ZvRedirect{};
        }
    };
    // The redirect lands between the branch and its slot; the loop must
    // resume with the slot and then the target.
    run_code({enc_i(kOpAddiu, 10, 10, 1), enc_i(kOpSltiu, 10, 11, 3), enc_i(kOpBne, 11, 0, 0xFFFD),
              enc_i(kOpAddiu, 12, 12, 1)});
    EXPECT_EQ(cpu.gpr[10], 3u);
    EXPECT_EQ(cpu.gpr[12], 3u);  // the slot ran on every pass
    EXPECT_EQ(cpu.rec_depth, 0);
    EXPECT_EQ(cpu.rec_eret, 0);
}

}  // namespace
