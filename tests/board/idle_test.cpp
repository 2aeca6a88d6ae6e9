// Idle-loop skipping: the detector's verdicts on a table of loops (what it
// must take and what it must leave alone), the skip arithmetic, and a board
// running every admitted loop shape with skipping on and off.
#include <cstring>

#include "board/cpu_idle.h"
#include "tests/board/board_fixture.h"
#include "tests/board/cpu_harness.h"
#include "tests/board/test_host.h"

namespace {

using namespace mips;

constexpr uint32_t kMfc0Cause =
    kOpCop0 << 26 | kCop0Mfc0 << 21 | 2u << 16 | kCp0Cause << 11;  // mfc0 r2, Cause

// A backward branch at word index `at` to word 0.
uint32_t back(uint32_t op, uint32_t rs, uint32_t rt, uint32_t at) {
    return enc_i(op, rs, rt, uint32_t(-int32_t(at) - 1));
}

struct LoopCase {
    const char* what;
    std::vector<uint32_t> words;  // t .. b + 4; the transfer is the second to last
    bool idle;
};

const std::vector<LoopCase> kLoops = {
    {"load and branch", {enc_i(kOpLw, 4, 2, 0), back(kOpBeq, 2, 0, 1), kNop}, true},
    {"load, counter, branch",
     {enc_i(kOpLw, 4, 2, 0), enc_i(kOpAddiu, 3, 3, 1), back(kOpBeq, 2, 0, 2), kNop},
     true},
    {"counter read by the branch",
     {enc_i(kOpLw, 4, 2, 0), enc_i(kOpAddiu, 3, 3, 1), back(kOpBne, 3, 0, 2), kNop},
     false},
    {"Cause poll", {kMfc0Cause, enc_i(kOpAndi, 2, 2, 0x400), back(kOpBeq, 2, 0, 2), kNop}, true},
    {"every load width and ALU form",
     {enc_i(kOpLb, 4, 2, 0), enc_i(kOpLh, 4, 6, 0), enc_i(kOpLbu, 4, 7, 1), enc_i(kOpLhu, 4, 10, 2),
      enc_i(kOpLw, 4, 2, 0), enc_i(kOpOri, 2, 11, 0), enc_i(kOpSlti, 11, 12, 5), enc_i(kOpSltiu, 12, 13, 1),
      back(kOpBeq, 2, 5, 8), enc_i(kOpAddiu, 14, 14, 0xFFFF)},
     true},
    {"span of 36 bytes",
     {enc_i(kOpLw, 4, 2, 0), kNop, kNop, kNop, kNop, kNop, kNop, kNop, kNop, back(kOpBeq, 2, 0, 9), kNop},
     false},
    {"no poll, only a counter", {enc_i(kOpAddiu, 3, 3, 1), back(kOpBne, 2, 0, 1), kNop}, false},
    {"a store", {enc_i(kOpLw, 4, 2, 0), enc_i(kOpSw, 4, 2, 4), back(kOpBeq, 2, 0, 2), kNop}, false},
    {"an ALU register form",
     {enc_i(kOpLw, 4, 2, 0), enc_r(kSpAddu, 2, 0, 6), back(kOpBeq, 6, 0, 2), kNop},
     false},
    // A list walk: the load's base is the value it loaded on the pass before.
    {"list walk", {enc_i(kOpLw, 4, 4, 0), back(kOpBne, 4, 0, 1), kNop}, false},
    {"list walk through an ALU form",
     {enc_i(kOpLw, 6, 2, 0), enc_i(kOpOri, 2, 6, 0), back(kOpBne, 2, 0, 2), kNop},
     false},
    {"ALU source written later in the pass",
     {enc_i(kOpAndi, 2, 3, 1), enc_i(kOpLw, 4, 2, 0), back(kOpBeq, 3, 0, 2), kNop},
     false},
    {"branch source loaded in the delay slot",
     {enc_i(kOpLw, 4, 6, 0), back(kOpBeq, 2, 0, 1), enc_i(kOpLw, 4, 2, 0)},
     false},
    {"branch and link", {enc_i(kOpLw, 4, 2, 0), back(kOpRegimm, 2, kRiBgezal, 1), kNop}, false},
};

class IdleDetector : public CpuHarness {
  protected:
    uint32_t place(const std::vector<uint32_t>& words) {
        put_words(kCodeBase, words);
        return kCodeBase + 4 * uint32_t(words.size() - 2);  // the transfer
    }
};

TEST_F(IdleDetector, VerdictsOnLoopShapes) {
    for (const LoopCase& c : kLoops) {
        SCOPED_TRACE(c.what);
        uint32_t b = place(c.words);
        EXPECT_EQ(zv_idle_verdict(b, kCodeBase), c.idle);
        EXPECT_EQ(zv_idle_verdict(b, kCodeBase), c.idle);  // the cached verdict
    }
}

// The cache holds every word the analysis read, with or without code-line
// maps watching the lines.
TEST_F(IdleDetector, BodyOverwrittenWhileCachedIsAnalysedAgain) {
    std::vector<uint8_t> lines1(kRam1Size / 64), lines2(kRam2Size / 64);
    for (bool watched : {false, true}) {
        SCOPED_TRACE(watched ? "watched lines" : "no code-line maps");
        zv_set_code_lines(watched ? lines1.data() : nullptr, watched ? lines2.data() : nullptr);
        std::vector<uint32_t> loop = {enc_i(kOpLw, 4, 2, 0), enc_i(kOpAddiu, 3, 3, 1),
                                      enc_i(kOpAndi, 2, 2, 1), back(kOpBeq, 2, 0, 3), kNop};
        uint32_t b = place(loop);
        ASSERT_TRUE(zv_idle_verdict(b, kCodeBase));
        zv_sw(cpu, kCodeBase + 8, enc_r(kSpAddu, 2, 0, 2));  // neither the target nor the transfer
        EXPECT_FALSE(zv_idle_verdict(b, kCodeBase));
        zv_sw(cpu, kCodeBase + 8, loop[2]);
        EXPECT_TRUE(zv_idle_verdict(b, kCodeBase));
        // A slot that turns into a store.
        zv_sw(cpu, b + 4, enc_i(kOpSw, 4, 2, 8));
        EXPECT_FALSE(zv_idle_verdict(b, kCodeBase));
        EXPECT_FALSE(zv_idle_known_busy(b, kCodeBase) && !watched);
        zv_sw(cpu, b + 4, kNop);
        EXPECT_TRUE(zv_idle_verdict(b, kCodeBase));
    }
    zv_set_code_lines(nullptr, nullptr);
}

// A cache entry left empty (a loop whose words could not be read) matches
// no loop the detector is asked about, not even one at an unaligned
// transfer address (a pc of 1: the words are read from 0).
TEST_F(IdleDetector, EmptyEntriesMatchNoLoop) {
    put_words(0x80000000, {enc_i(kOpBne, 3, 0, 0xFFFF), enc_i(kOpLw, 4, 2, 0)});
    g_ram1 = nullptr;
    EXPECT_FALSE(zv_idle_verdict(0, 0));  // nothing to read: the entry stays empty
    g_ram1 = ram1.data();
    EXPECT_FALSE(zv_idle_known_busy(1, 0));
    const bool at_one = zv_idle_verdict(1, 0);
    EXPECT_EQ(at_one, zv_idle_verdict(0, 0));  // the same words, analysed afresh
    EXPECT_TRUE(at_one);
}

TEST_F(IdleDetector, SkipDoesTheWholePassesThatFit) {
    uint32_t b = place({enc_i(kOpLw, 4, 2, 0), enc_i(kOpAddiu, 3, 3, 1), enc_i(kOpAddiu, 14, 14, 0x8000),
                        back(kOpBeq, 2, 0, 3), kNop});
    cpu.gpr[3] = 0x7FFFFFFF;
    cpu.gpr[14] = 5;
    cpu.gpr[4] = 0x80000100;
    cpu.cycles_left = 1003;
    zv_idle_detect(cpu, b, kCodeBase);
    // n = 5 per pass: 200 passes, 3 cycles left for the partial one.
    EXPECT_EQ(cpu.cycles_left, 3);
    EXPECT_EQ(cpu.gpr[3], sext32(0x7FFFFFFFu + 200));
    EXPECT_EQ(cpu.gpr[14], sext32(5u - 200u * 0x8000u));
    EXPECT_EQ(cpu.gpr[2], 0u);  // loads are not redone
    // Fewer cycles than one pass: nothing changes.
    cpu.cycles_left = 4;
    zv_idle_detect(cpu, b, kCodeBase);
    EXPECT_EQ(cpu.cycles_left, 4);
    // A pending interrupt is taken at the next poll point: no skip.
    cpu.cycles_left = 1000;
    cpu.cp0[kCp0Status] = 0x101;
    cpu.cp0[kCp0Cause] = 0x100;
    zv_idle_detect(cpu, b, kCodeBase);
    EXPECT_EQ(cpu.cycles_left, 1000);
}

// --- every admitted shape on a board, skipping on and off ---

constexpr uint32_t kRom = 0xBFC00000;
constexpr uint32_t kFlag = 0x100;  // RAM1 word the host bumps at every vblank

uint32_t at(uint32_t i) {
    return kRom + 4 * i;
}
// Branch at word `from` back to word `to`.
uint32_t back_to(uint32_t op, uint32_t rs, uint32_t rt, uint32_t from, uint32_t to) {
    return enc_i(op, rs, rt, uint32_t(int32_t(to) - int32_t(from) - 1));
}
constexpr uint32_t addu(uint32_t rd, uint32_t rs) {
    return enc_r(kSpAddu, rs, 0, rd);
}

// Waits for the flag to change in one loop shape after another, with
// counters in the body and in delay slots, then starts over.
struct ShapeProgram {
    std::vector<uint32_t> w;
    std::vector<std::pair<uint32_t, uint32_t>> loops;  // (transfer, target) addresses
    void loop(uint32_t from, uint32_t to) { loops.push_back({at(from), at(to)}); }
    ShapeProgram() {
        w = {enc_i(kOpLui, 0, 4, 0x8000), enc_i(kOpOri, 4, 4, kFlag),
             enc_i(kOpLw, 4, 5, 0)};  // r4 = flag, r5 = flag
        // 3: load and branch
        w.insert(w.end(), {enc_i(kOpLw, 4, 2, 0), back_to(kOpBeq, 2, 5, 4, 3), kNop, addu(5, 2)});
        loop(4, 3);
        // 7: a counter in the body
        w.insert(w.end(), {enc_i(kOpLw, 4, 2, 0), enc_i(kOpAddiu, 3, 3, 1), back_to(kOpBeq, 2, 5, 9, 7), kNop,
                           addu(5, 2)});
        loop(9, 7);
        // 12: ALU forms on the loaded value, a counter in the slot
        w.insert(w.end(), {enc_i(kOpLw, 4, 2, 0), enc_i(kOpAndi, 2, 6, 0x7FFF), enc_i(kOpSltiu, 6, 7, 1),
                           back_to(kOpBeq, 6, 5, 15, 12), enc_i(kOpAddiu, 8, 8, 0xFFFD), addu(5, 6)});
        loop(15, 12);
        // 18: Cause until IP2 rises, then until it falls
        w.insert(w.end(), {kMfc0Cause, enc_i(kOpAndi, 2, 2, 0x400), back_to(kOpBeq, 2, 0, 20, 18),
                           enc_i(kOpAddiu, 9, 9, 7), kMfc0Cause, enc_i(kOpAndi, 2, 2, 0x400),
                           back_to(kOpBne, 2, 0, 24, 22), kNop, enc_i(kOpLw, 4, 5, 0)});
        loop(20, 18);
        loop(24, 22);
        // 27: every load width, nine words before the transfer
        w.insert(w.end(), {enc_i(kOpLb, 4, 2, 0), enc_i(kOpLh, 4, 6, 0), enc_i(kOpLbu, 4, 7, 1),
                           enc_i(kOpLhu, 4, 10, 2), enc_i(kOpLw, 4, 2, 0), enc_i(kOpOri, 2, 11, 0),
                           enc_i(kOpSlti, 11, 12, 5), enc_i(kOpAddiu, 13, 13, 5),
                           back_to(kOpBeq, 2, 5, 35, 27), enc_i(kOpAddiu, 14, 14, 0xFFFF), addu(5, 2)});
        loop(35, 27);
        // 38: a likely branch whose slot counts
        w.insert(w.end(), {enc_i(kOpLw, 4, 2, 0), back_to(kOpBeql, 2, 5, 39, 38), enc_i(kOpAddiu, 15, 15, 1),
                           addu(5, 2)});
        loop(39, 38);
        // 42: start over
        w.insert(w.end(), {kOpJ << 26 | ((at(3) & 0x0FFFFFFF) >> 2), kNop});
    }
};

// What the board holds at one vertical blank.
struct Seen {
    ZvCpu cpu;
    std::vector<uint8_t> ram1;
};

// The board at 24 vertical blanks, bumping the flag at each; `verdicts` are
// the detector's on the program's loops at the last one.
std::vector<Seen> run_shapes(const std::string& rom, const ShapeProgram& prog, std::vector<bool>* verdicts) {
    TestHost host;
    std::vector<Seen> seen;
    verdicts->clear();
    host.quit_after = 24;
    host.script = [&](int n, const uint16_t*, InputFrame&) {
        Machine* m = host.m;
        seen.push_back({m->cpu, m->ram1});
        std::memcpy(m->ram1.data() + kFlag, &n, 4);
        if (n == 24)
            for (auto [b, t] : prog.loops) verdicts->push_back(zv_idle_verdict(b, t));
        return FrameAction::Continue;
    };
    MachinePaths p = cart_paths(false);
    p.rom = rom;
    std::unique_ptr<Machine> m = start_board(host, p);
    m->run();
    return seen;
}

TEST(IdleShapes, SkippingOnAndOffGiveTheSameBoard) {
    ShapeProgram prog;
    std::vector<uint8_t> rom(Machine::kRomSize);
    std::memcpy(rom.data(), prog.w.data(), prog.w.size() * 4);
    std::string path = (test_files::scratch_dir() / "idle_shapes.bin").string();
    ASSERT_TRUE(test_files::write_file(path, rom));

    ZvIdleDetector detector = g_zv_idle_detector;
    ASSERT_EQ(detector, &zv_idle_detect);
    std::vector<bool> verdicts, unused;
    std::vector<Seen> on = run_shapes(path, prog, &verdicts);
    g_zv_idle_detector = nullptr;
    std::vector<Seen> off = run_shapes(path, prog, &unused);
    g_zv_idle_detector = detector;

    ASSERT_EQ(on.size(), off.size());
    for (size_t i = 0; i < on.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(std::memcmp(&on[i].cpu, &off[i].cpu, sizeof(ZvCpu)), 0);
        EXPECT_TRUE(on[i].ram1 == off[i].ram1);
    }
    // The program went round more than once and counted in every loop.
    const ZvCpu& last = on.back().cpu;
    for (int r : {3, 8, 9, 13, 14, 15}) EXPECT_NE(last.gpr[r], 0u) << "r" << r;
    // Every shape was taken for idle (so the runs above compared a skip).
    ASSERT_EQ(verdicts.size(), prog.loops.size());
    for (size_t i = 0; i < verdicts.size(); ++i) EXPECT_TRUE(verdicts[i]) << std::hex << prog.loops[i].first;
}

}  // namespace
