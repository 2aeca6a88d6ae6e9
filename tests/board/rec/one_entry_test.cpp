// A program linked with a one-entry compiled-function table: the native
// function runs while the guest words match and not after a store changes
// a marked line; the slot tables and the "[rec]" line.
#include "board/cpu_rec.h"
#include "tests/board/cpu_harness.h"

namespace {

using namespace mips;

constexpr uint32_t kFnPa = 0x2000;  // physical RAM1 address of the guest function
constexpr uint32_t kFnVa = 0x80000000u | kFnPa;

// The guest function: r2 = 5, return.
constexpr uint32_t kGuestWords[] = {enc_i(kOpAddiu, 0, 2, 5), enc_r(kSpJr, 31, 0, 0), kNop};

int g_native_runs = 0;

// The compiled form: r2 = 42 so that a test sees which one ran; returns as
// the guest code would, charging its three instructions.
void native_fn(ZvCpu* c) {
    ++g_native_runs;
    c->gpr[2] = 42;
    c->pc = (uint32_t)c->gpr[31];
    c->cycles_left -= 3;
}

}  // namespace

extern const uint32_t zv_rec_count = 1;
extern const ZvRecEntry zv_rec_table[1] = {{kFnPa, kFnPa, kFnPa + sizeof kGuestWords, 0, native_fn}};
extern const uint32_t zv_rec_words[3] = {kGuestWords[0], kGuestWords[1], kGuestWords[2]};
extern const char* const zv_rec_source = "prueba de una función";

namespace {

class OneEntry : public CpuHarness {
  protected:
    std::vector<uint8_t> lines1 = std::vector<uint8_t>(kRam1Size / 64);
    std::vector<uint8_t> lines2 = std::vector<uint8_t>(kRam2Size / 64);
    void SetUp() override {
        CpuHarness::SetUp();
        zv_set_code_lines(lines1.data(), lines2.data());
        put_words(kFnVa, {kGuestWords[0], kGuestWords[1], kGuestWords[2]});
        g_native_runs = 0;
        g_stat_rec_calls = 0;
    }
    void TearDown() override {
        zv_rec_init(false);
        zv_set_code_lines(nullptr, nullptr);
        CpuHarness::TearDown();
    }
    // Calls the function from kCodeBase with `how` (a JAL or a J with r31 set).
    uint64_t call(uint32_t how) {
        cpu.gpr[2] = 0;
        cpu.gpr[31] = kCodeBase + 8;
        put_words(kCodeBase, {how << 26 | ((kFnVa >> 2) & 0x3FFFFFF), kNop, kStopWord});
        run_at(kCodeBase);
        return cpu.gpr[2];
    }
};

TEST_F(OneEntry, NativeRunsWhileTheGuestWordsMatch) {
    testing::internal::CaptureStderr();
    zv_rec_init(true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[rec] 1 funciones recompiladas (prueba de una función)\n");
    EXPECT_EQ(lines1[kFnPa >> 6], kCodeLineRec);

    EXPECT_EQ(call(kOpJal), 42u);
    EXPECT_EQ(call(kOpJ), 42u);  // a J to the entry is a poll point too
    EXPECT_EQ(g_native_runs, 2);
    EXPECT_EQ(zv_rec_stat_rec_calls(), 2u);

    // A store into the marked line: the guest code runs instead.
    uint32_t gen = g_code_gen;
    zv_sw(cpu, kFnVa, enc_i(kOpAddiu, 0, 2, 6));
    EXPECT_NE(g_code_gen, gen);
    EXPECT_EQ(call(kOpJal), 6u);
    EXPECT_EQ(g_native_runs, 2);
    // Put back, it is used again.
    zv_sw(cpu, kFnVa, kGuestWords[0]);
    EXPECT_EQ(call(kOpJal), 42u);
    EXPECT_EQ(g_native_runs, 3);
}

TEST_F(OneEntry, DisabledTableIsNeverConsulted) {
    testing::internal::CaptureStderr();
    zv_rec_init(false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(lines1[kFnPa >> 6], 0);
    EXPECT_EQ(call(kOpJal), 5u);
    EXPECT_EQ(g_native_runs, 0);
}

TEST_F(OneEntry, SlotsOfTheThreeRegions) {
    zv_rec_init(true);
    ASSERT_NE(rec_slot(kFnPa), nullptr);
    EXPECT_EQ(*rec_slot(kFnPa), 0);
    EXPECT_EQ(*rec_slot(kFnPa + 4), -1);
    EXPECT_EQ(rec_slot(0x08000002), nullptr);
    ASSERT_NE(rec_slot(0x1FC00010), nullptr);
    EXPECT_EQ(rec_slot(0x1FC00010) - rec_slot(0x1FC00000), 4);
    EXPECT_EQ(*rec_slot(0x087FFFFC), -1);
    EXPECT_EQ(rec_slot(0x00080000), nullptr);
    EXPECT_EQ(rec_slot(0x1FC80000), nullptr);
}

}  // namespace
