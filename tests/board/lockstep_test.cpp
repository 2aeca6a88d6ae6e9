// The decoded interpreter against the plain reference loop: privileged
// programs and self-modifying code run both ways from the same start and
// must leave the same CPU record, the same memory and the same record at
// every call and short backward loop on the way.
#include <cstring>

#include "tests/board/lockstep_harness.h"

namespace {

using namespace mips;
using namespace lockstep;

TEST_F(Lockstep, PrivilegedPrograms) {
    for (const char* name : {"priv_exc", "priv_irq", "priv_tlb"}) {
        SCOPED_TRACE(name);
        both([&] { ASSERT_TRUE(load_image(name)); });
    }
}

// r3 = the word `w`, built with LUI and ORI.
std::vector<uint32_t> load_word(uint32_t w) {
    return {enc_i(kOpLui, 0, 3, w >> 16), enc_i(kOpOri, 3, 3, w & 0xFFFF)};
}
constexpr uint32_t kBase = kCodeBase;  // r4 holds it in the programs below
std::vector<uint32_t> with_base(std::vector<uint32_t> code) {
    std::vector<uint32_t> out = {enc_i(kOpLui, 0, 4, kBase >> 16), enc_i(kOpOri, 4, 4, kBase & 0xFFFF)};
    out.insert(out.end(), code.begin(), code.end());
    out.push_back(kStopWord);
    return out;
}
// Index of a word in a with_base program, as a byte offset from r4.
constexpr uint32_t at(uint32_t i) {
    return 4 * (i + 2);
}

struct SmcCase {
    const char* what;
    std::vector<uint32_t> words;
    int reg;
    uint64_t expected;
};

const uint32_t kSet7 = enc_i(kOpAddiu, 0, 2, 7);  // addiu r2, r0, 7
// addiu r2, r2, v
uint32_t add2(uint32_t v) {
    return enc_i(kOpAddiu, 2, 2, v);
}

const std::vector<SmcCase> kSmc = {
    {"store into the next instruction", with_base([] {
         std::vector<uint32_t> c = load_word(kSet7);
         c.push_back(enc_i(kOpSw, 4, 3, at(3)));
         c.push_back(enc_i(kOpAddiu, 0, 2, 1));  // replaced before it runs
         return c;
     }()),
     2, 7},
    {"store into the delay slot of the next branch", with_base([] {
         std::vector<uint32_t> c = load_word(kSet7);
         c.push_back(enc_i(kOpSw, 4, 3, at(4)));
         c.push_back(enc_i(kOpBeq, 0, 0, 2));    // to index 7
         c.push_back(enc_i(kOpAddiu, 0, 2, 1));  // the slot, replaced
         c.push_back(kNop);
         return c;
     }()),
     2, 7},
    {"a delay slot that overwrites the branch target", with_base([] {
         std::vector<uint32_t> c = load_word(kSet7);
         c.push_back(enc_i(kOpBeq, 0, 0, 2));     // 2: to index 5
         c.push_back(enc_i(kOpSw, 4, 3, at(5)));  // 3: the slot stores the target's word
         c.push_back(kNop);
         c.push_back(enc_i(kOpAddiu, 0, 2, 1));  // 5: replaced
         return c;
     }()),
     2, 7},
    {"a loop body rewritten on every pass", with_base([] {
         std::vector<uint32_t> c = load_word(enc_i(kOpAddiu, 6, 6, 0));  // r3 = addiu r6, r6, 0
         c.push_back(enc_i(kOpAddiu, 0, 5, 10));                         // 2: ten passes
         c.push_back(enc_i(kOpAddiu, 3, 3, 1));                          // 3: next immediate
         c.push_back(enc_i(kOpSw, 4, 3, at(6)));                         // 4
         c.push_back(kNop);                                              // 5
         c.push_back(enc_i(kOpAddiu, 6, 6, 0));                          // 6: rewritten
         c.push_back(enc_i(kOpAddiu, 5, 5, 0xFFFF));                     // 7
         c.push_back(enc_i(kOpBne, 5, 0, uint32_t(3 - 9)));              // 8: back to 3
         c.push_back(kNop);
         return c;
     }()),
     6, 55},
    // The instruction's own line is decoded again by its store: it still
    // writes the link result to its own register.
    {"a store-conditional that overwrites itself", with_base([] {
         std::vector<uint32_t> c = load_word(kNop);  // r3 = 0
         c.push_back(enc_i(kOpLl, 4, 5, at(3)));     // 2: sets the link bit
         c.push_back(enc_i(kOpSc, 4, 3, at(3)));     // 3: stores over itself, r3 = 1
         return c;
     }()),
     3, 1},
    // Word 13 is the last of a 64-byte line and word 14 the first of the
    // next, run on the first pass after a plain word; on the second the
    // word before it is a branch, whose delay slot it is (run as plain code
    // instead, it would go on into the trap and the exception vector).
    {"the last word of a line replaced by a branch whose slot opens the next line", with_base([] {
         std::vector<uint32_t> c = load_word(enc_i(kOpBeq, 0, 0, 2));  // 0, 1: r3 = beq r0, r0 to 16
         c.push_back(enc_i(kOpAddiu, 0, 13, 2));                       // 2: two passes
         c.push_back(enc_i(kOpAddiu, 0, 14, 2));                       // 3
         while (c.size() < 13) c.push_back(kNop);
         c.push_back(enc_i(kOpAddiu, 0, 8, 3));                 // 13: replaced by the branch
         c.push_back(add2(1));                                  // 14: its slot on the second pass
         c.push_back(enc_r(kSpTne, 13, 14, 0));                 // 15: a trap after the first pass
         c.push_back(enc_i(kOpSw, 4, 3, at(13)));               // 16
         c.push_back(enc_i(kOpAddiu, 13, 13, 0xFFFF));          // 17
         c.push_back(enc_i(kOpBne, 13, 0, uint32_t(13 - 19)));  // 18: back to 13
         c.push_back(kNop);
         return c;
     }()),
     2, 2},
    // Two blocks copied one after the other to the same place and each
    // called: the second call must run the second block.
    {"code copied into RAM, called, copied over and called again", with_base([] {
         std::vector<uint32_t> c;
         auto copy_and_call = [&](uint32_t from) {
             // r8 = source, r9 = destination 0x80003000, r10 = words left
             c.push_back(enc_i(kOpLui, 0, 8, 0x8000));
             c.push_back(enc_i(kOpOri, 8, 8, from));
             c.push_back(enc_i(kOpLui, 0, 9, 0x8000));
             c.push_back(enc_i(kOpOri, 9, 9, 0x3000));
             c.push_back(enc_i(kOpAddiu, 0, 10, 3));
             uint32_t loop = uint32_t(c.size());
             c.push_back(enc_i(kOpLw, 8, 11, 0));
             c.push_back(enc_i(kOpSw, 9, 11, 0));
             c.push_back(enc_i(kOpAddiu, 8, 8, 4));
             c.push_back(enc_i(kOpAddiu, 9, 9, 4));
             c.push_back(enc_i(kOpAddiu, 10, 10, 0xFFFF));
             c.push_back(enc_i(kOpBne, 10, 0, uint32_t(int32_t(loop) - int32_t(c.size()) - 1)));
             c.push_back(kNop);
             c.push_back(kOpJal << 26 | ((0x80003000u >> 2) & 0x3FFFFFF));
             c.push_back(kNop);
         };
         copy_and_call(0x2000);
         c.push_back(enc_r(kSpAddu, 2, 0, 12));  // r12 = r2
         copy_and_call(0x2100);
         return c;
     }()),
     2, 9},
};

// A word that takes its operand as the word before it left it: moves that
// move nothing leave no value behind, and the word before may change (a
// store into its line) while the word itself stays decoded.
const std::vector<SmcCase> kCarried = {
    {"a MOVN that does not move, then its register read",
     with_base({
         enc_i(kOpAddiu, 0, 9, 1),
         enc_i(kOpAddiu, 0, 10, 7),
         enc_r(kSpMovn, 8, 0, 9),  // r0 is zero: r9 stays
         enc_r(kSpAddu, 9, 0, 11),
     }),
     11, 1},
    {"a MOVZ that does not move, then its register read",
     with_base({
         enc_i(kOpAddiu, 0, 9, 1),
         enc_i(kOpAddiu, 0, 10, 7),
         enc_r(kSpMovz, 8, 10, 9),  // r10 is 7: r9 stays
         enc_r(kSpAddu, 0, 9, 11),
     }),
     11, 1},
    // Word 13 of the program is the last of a 64-byte line, word 14 the
    // first of the next; the second pass runs with word 13 replaced.
    {"the last word of a line replaced under the next line's first", with_base([] {
         std::vector<uint32_t> c = load_word(enc_i(kOpAddiu, 0, 9, 9));  // 0, 1: r3 = addiu r9, r0, 9
         c.push_back(enc_i(kOpAddiu, 0, 13, 2));                         // 2: two passes
         while (c.size() < 13) c.push_back(kNop);
         c.push_back(enc_i(kOpAddiu, 0, 8, 3));                 // 13: r8 = 3 (replaced)
         c.push_back(enc_r(kSpAddu, 8, 0, 11));                 // 14: r11 = r8
         c.push_back(enc_i(kOpSw, 4, 3, at(13)));               // 15
         c.push_back(enc_i(kOpAddiu, 13, 13, 0xFFFF));          // 16
         c.push_back(enc_i(kOpBne, 13, 0, uint32_t(13 - 18)));  // 17: back to 13
         c.push_back(kNop);
         return c;
     }()),
     11, 3},
};
static_assert((kBase + at(14)) % 64 == 0);

TEST_F(Lockstep, ValuesCarriedToTheNextWord) {
    for (const SmcCase& c : kCarried) {
        SCOPED_TRACE(c.what);
        Outcome o = both([&] { put_words(kCodeBase, c.words); });
        EXPECT_EQ(o.cpu.gpr[c.reg], c.expected);
    }
}

TEST_F(Lockstep, SelfModifyingCode) {
    for (const SmcCase& c : kSmc) {
        SCOPED_TRACE(c.what);
        Outcome o = both([&] {
            put_words(kCodeBase, c.words);
            // The two blocks of the copy case: r2 = 5, return; r2 = 9, return.
            put_words(0x80002000, {enc_i(kOpAddiu, 0, 2, 5), enc_r(kSpJr, 31, 0, 0), kNop});
            put_words(0x80002100, {enc_i(kOpAddiu, 0, 2, 9), enc_r(kSpJr, 31, 0, 0), kNop});
            put_words(0x80000180, {kStopWord});  // the exception vector: a wrong path ends
        });
        EXPECT_EQ(o.cpu.gpr[c.reg], c.expected);
    }
    EXPECT_EQ(cpu.gpr[12], 5u);  // the first copy ran the first block
}

// Branches placed where a page ends or begins: the slot or the target on
// the next or the previous page, targets at the first and the last word,
// a branch to itself, likely branches, and a branch that its page holds as
// close but that runs in the delay slot of a jump (so its slot and target
// are elsewhere). Each piece adds its own amount to r2 and jumps on to the
// next; a wrong path adds a marker amount instead.
struct EdgePiece {
    uint32_t at;
    std::vector<uint32_t> words;
};
uint32_t jump_to(uint32_t target) {
    return kOpJ << 26 | ((target >> 2) & 0x3FFFFFF);
}
uint32_t branch(uint32_t op, uint32_t rs, uint32_t rt, uint32_t from, uint32_t target) {
    return enc_i(op, rs, rt, ((target - from - 4) >> 2) & 0xFFFF);
}
const uint32_t kSet5 = enc_i(kOpAddiu, 0, 5, 3);       // r5 = 3 passes
const uint32_t kDec5 = enc_i(kOpAddiu, 5, 5, 0xFFFF);  // r5 -= 1
const uint32_t kWrong = add2(0x7777);
const std::vector<EdgePiece> kEdges = {
    {kCodeBase, {jump_to(0x80002FF4), kSet5}},
    // The branch is the last word of its page: its slot opens the next one.
    {0x80002FF4,
     {add2(1), kDec5, branch(kOpBne, 5, 0, 0x80002FFC, 0x80002FF4), add2(16), jump_to(0x80004000), kSet5}},
    // The target is the first word of the page.
    {0x80004000,
     {add2(256), kDec5, branch(kOpBne, 5, 0, 0x80004008, 0x80004000), kNop, jump_to(0x80005FF4), kNop}},
    // A forward target one past the page's last word, with the slot at
    // that last word; then a forward branch onto the last word.
    {0x80005FF4, {branch(kOpBeq, 0, 0, 0x80005FF4, 0x80006000), add2(0x1000), kWrong}},
    {0x80006000, {add2(0x2000), jump_to(0x80006FF0), kNop}},
    {0x80006FF0,
     {branch(kOpBeq, 0, 0, 0x80006FF0, 0x80006FFC), add2(0x4000), kWrong, jump_to(0x80007FFC), kSet5}},
    // A backward target on the previous page.
    {0x80007FF8, {kWrong, add2(0x10)}},
    {0x80008000, {kDec5, branch(kOpBne, 5, 0, 0x80008004, 0x80007FFC), kNop, jump_to(0x80009000), kSet5}},
    // Likely branches: taken twice, then not taken (the slot is skipped).
    {0x80009000,
     {add2(0x100), kDec5, branch(kOpBnel, 5, 0, 0x80009008, 0x80009000), add2(0x400), jump_to(0x8000A000),
      kSet5}},
    // A branch to itself, its slot counting down.
    {0x8000A000,
     {branch(kOpBne, 5, 0, 0x8000A000, 0x8000A000), kDec5, enc_r(kSpAddu, 2, 5, 2), jump_to(0x8000CFF0),
      kSet5}},
    // Close branches one word before the page's end: the slot is its last
    // word and the word after it opens the next page, reached after the
    // slot (not taken) and past the skipped slot (likely, not taken).
    {0x8000CFF0,
     {add2(0x40), kDec5, branch(kOpBne, 5, 0, 0x8000CFF8, 0x8000CFF0), add2(0x80), jump_to(0x8000DFF0),
      kSet5}},
    {0x8000DFF0,
     {add2(0x2), kDec5, branch(kOpBnel, 5, 0, 0x8000DFF8, 0x8000DFF0), add2(0x4), jump_to(0x8000B000), kNop}},
    // A branch that is close on its page, run in the slot of a jump: its
    // slot is the jump's target and its target follows from there.
    {0x8000B000,
     {jump_to(0x8000B100), branch(kOpBeq, 0, 0, 0x8000B004, 0x8000B018), kNop, kNop, kNop, kNop, kWrong,
      kStopWord}},
    {0x8000B100, {add2(0x800), kWrong, kWrong, kWrong, add2(0x20), jump_to(0x8000EFE4), kNop}},
    // A close branch taken, then a likely one not taken (which leaves the
    // pending target as it was), then straight on into the next page: the
    // record stops there with the first one's target.
    {0x8000EFE4,
     {branch(kOpBeq, 0, 0, 0x8000EFE4, 0x8000EFF0), add2(0x10), kWrong,
      branch(kOpBnel, 0, 0, 0x8000EFF0, 0x8000EFE4), kWrong, add2(0x100), add2(0x1000), add2(0x2000),
      kStopWord}},
};
// 3 x 17, 3 x 256, 0x1000 + 0x2000, 0x4000, 3 x 0x10 (the loop's top is
// the word before the page), 3 x 0x100 + 2 x 0x400, r5 = -1 after the
// self-loop, 3 x (0x40 + 0x80), 3 x 2 + 2 x 4, then 0x800 + 0x20, then
// 0x3110.
constexpr uint64_t kEdgeSum =
    51 + 768 + 0x3000 + 0x4000 + 0x30 + 0x300 + 0x800 - 1 + 0x240 + 14 + 0x820 + 0x3110;

TEST_F(Lockstep, BranchesAtPageEdges) {
    auto load = [this] {
        for (const EdgePiece& p : kEdges) put_words(p.at, p.words);
    };
    Outcome o = both(load);
    EXPECT_EQ(o.cpu.gpr[2], kEdgeSum);
    EXPECT_EQ(o.cpu.slot_target, 0x8000EFF0u);
    // And in the loop without the call hook (only the harness's guard
    // watches the backward branches).
    fresh();
    g_zv_idle_detector = guard;
    load();
    reference = false;
    run_at(kCodeBase);
    EXPECT_EQ(cpu.gpr[2], kEdgeSum);
    EXPECT_EQ(std::memcmp(&cpu, &o.cpu, sizeof(ZvCpu)), 0);
    // And in the loop that watches no backward transfer at all.
    fresh();
    g_zv_idle_detector = nullptr;
    load();
    run_at(kCodeBase);
    EXPECT_EQ(cpu.gpr[2], kEdgeSum);
    EXPECT_EQ(std::memcmp(&cpu, &o.cpu, sizeof(ZvCpu)), 0);
}

// Close branches taken with a delay slot that can neither fault nor reach
// memory, run by the branch itself: backward ones at which the budget runs
// out many times over (each time a poll point with events to run), slots
// that write the branch's own register, r0 or LO, a likely one, a forward
// one, then Count read; and the privileged programs (an interrupt taken at
// such a branch). In the loops without the call hook, with the detector
// (the harness's guard) and without, too.
TEST_F(Lockstep, BranchesRunningTheirSlots) {
    const std::vector<uint32_t> loops = with_base({
        enc_i(kOpAddiu, 0, 5, 20000),              // 2: r5 = 20000
        add2(3),                                   // 3
        enc_i(kOpBne, 5, 0, uint32_t(3 - 5)),      // 4: back to 3
        kDec5,                                     // 5: the slot, r5 -= 1
        enc_i(kOpAddiu, 0, 6, 5000),               // 6
        enc_i(kOpAddiu, 6, 6, 0xFFFF),             // 7
        enc_i(kOpBnel, 6, 0, uint32_t(7 - 9)),     // 8: back to 7
        enc_r(kSpMult, 6, 6, 0),                   // 9: LO = r6 * r6
        enc_i(kOpBeq, 0, 0, 2),                    // 10: on to 13
        enc_r(kSpSll, 2, 2, 0, 1),                 // 11: a write to r0
        kWrong,                                    // 12
        enc_r(kSpMflo, 0, 0, 8),                   // 13: r8 = LO
        enc_i(kOpAddiu, 12, 12, 1),                // 14
        enc_i(kOpSltiu, 12, 13, 1000),             // 15
        enc_i(kOpXori, 13, 13, 1),                 // 16: r13 = r12 >= 1000
        enc_i(kOpBeq, 13, 0, uint32_t(14 - 18)),   // 17: back to 14
        enc_r(kSpSll, 0, 12, 14, 2),               // 18: r14 = r12 << 2
        0x40000000u | 7u << 16 | kCp0Count << 11,  // 19: mfc0 r7, Count
    });
    // The loop's first word, the last of a line, takes r8 as the word before
    // it leaves it; the branch in the next line goes there with r10 left by
    // its slot.
    const std::vector<uint32_t> top = with_base([] {
        std::vector<uint32_t> c = {enc_i(kOpAddiu, 0, 9, 5)};  // 0: five passes
        while (c.size() < 12) c.push_back(kNop);
        c.push_back(enc_i(kOpAddiu, 0, 8, 3));                // 12: r8 = 3
        c.push_back(enc_r(kSpAddu, 11, 8, 11));               // 13: r11 += r8
        c.push_back(enc_i(kOpAddiu, 9, 9, 0xFFFF));           // 14
        c.push_back(enc_i(kOpBne, 9, 0, uint32_t(13 - 16)));  // 15: back to 13
        c.push_back(enc_i(kOpAddiu, 10, 10, 1));              // 16: r10 += 1
        return c;
    }());
    struct Program {
        const char* name;
        std::function<void()> load;
    };
    const std::vector<Program> programs = {
        {"loops", [&] { put_words(kCodeBase, loops); }},
        {"top", [&] { put_words(kCodeBase, top); }},
        {"priv_exc", [&] { ASSERT_TRUE(load_image("priv_exc")); }},
        {"priv_irq", [&] { ASSERT_TRUE(load_image("priv_irq")); }},
        {"priv_tlb", [&] { ASSERT_TRUE(load_image("priv_tlb")); }},
    };
    for (const Program& p : programs) {
        SCOPED_TRACE(p.name);
        const Outcome o = both(p.load);
        for (ZvIdleDetector detector : {ZvIdleDetector(guard), ZvIdleDetector(nullptr)}) {
            fresh();
            g_zv_idle_detector = detector;
            p.load();
            reference = false;
            run_at(kCodeBase);
            EXPECT_EQ(std::memcmp(&cpu, &o.cpu, sizeof(ZvCpu)), 0);
            EXPECT_TRUE(ram1 == o.ram1);
        }
        if (p.name == std::string("loops")) {
            EXPECT_EQ(o.cpu.gpr[2], 3u * 20001);  // r5 from 20000 down to 0 at the branch
            EXPECT_EQ(o.cpu.gpr[5], ~0ull);
            EXPECT_EQ(o.cpu.gpr[8], 1u);  // the last slot run: r6 = 1
            EXPECT_EQ(o.cpu.gpr[14], 4000u);
        }
        if (p.name == std::string("top")) {
            EXPECT_EQ(o.cpu.gpr[11], 15u);
        }
    }
}

// Calls back and forth between two pages, the callee's page mapped through
// the TLB; then a call whose delay slot maps that page to other code runs
// the new code, in both loops.
TEST_F(Lockstep, CallsIntoAPageMappedAgain) {
    constexpr uint32_t kVa = 0x00400000, kPa1 = 0x00010000, kPa2 = 0x00011000;
    auto lo0 = [](uint32_t pa) { return ((pa >> 12) << 6) | 7; };  // D, V, G
    auto load = [&] {
        write_cp0(cpu, kCp0Index, 0);
        write_cp0(cpu, kCp0PageMask, 0);
        write_cp0(cpu, kCp0EntryHi, kVa);
        write_cp0(cpu, kCp0EntryLo0, lo0(kPa1));
        write_cp0(cpu, kCp0EntryLo1, 0);
        tlb_write_indexed(cpu);
        put_words(0x80000000 | kPa1, {enc_i(kOpAddiu, 2, 2, 1), enc_r(kSpJr, 31, 0, 0), kNop});
        put_words(0x80000000 | kPa2, {enc_i(kOpAddiu, 2, 2, 0x100), enc_r(kSpJr, 31, 0, 0), kNop});
        const uint32_t l2 = lo0(kPa2);
        put_words(kCodeBase, {enc_i(kOpLui, 0, 8, kVa >> 16),  // t0: the callee
                              enc_i(kOpLui, 0, 9, l2 >> 16), enc_i(kOpOri, 9, 9, l2 & 0xFFFF),
                              0x40800000u | 9u << 16 | kCp0EntryLo0 << 11,  // mtc0 t1, EntryLo0
                              enc_r(kSpJalr, 8, 0, 31), kNop,  // back here, its page is the one before
                              enc_r(kSpJalr, 8, 0, 31),
                              0x42000002u,  // tlbwi, in the call's delay slot
                              kStopWord});
    };
    Outcome o = both(load);
    EXPECT_EQ(o.cpu.gpr[2], 0x101u);
    fresh();
    load();
    reference = false;
    run_at(kCodeBase);
    EXPECT_EQ(cpu.gpr[2], 0x101u);
    EXPECT_EQ(std::memcmp(&cpu, &o.cpu, sizeof(ZvCpu)), 0);
}

// A restart at a delay slot (a state that stops there, as a state file may
// hold): the slot runs as one, then the pending target, even where the
// slot's word was decoded before as plain code after a plain word.
TEST_F(Lockstep, RestartInADelaySlot) {
    constexpr uint32_t kSlot = kCodeBase + 4, kTarget = kCodeBase + 0x100;
    auto go = [&](bool ref) {
        fresh();
        put_words(kCodeBase, {kNop, add2(1), kStopWord});
        put_words(kTarget, {add2(0x10), kStopWord});
        reference = ref;
        run_at(kCodeBase);  // the slot's word as plain code
        cpu.pc = kSlot;
        cpu.slot_target = kTarget;
        cpu.in_delay_slot = cpu.slot_taken = 1;
        run_until<CpuStop>(cpu, ref);
        return cpu;
    };
    const ZvCpu ref = go(true);
    const ZvCpu dec = go(false);
    EXPECT_EQ(dec.gpr[2], 0x12u);
    EXPECT_EQ(dec.pc, kTarget + 4);
    EXPECT_EQ(std::memcmp(&dec, &ref, sizeof(ZvCpu)), 0);
}

}  // namespace
