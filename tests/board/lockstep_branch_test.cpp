// Every form the interpreter gives a conditional branch, taken backward
// (within the idle-loop detector's span and beyond it) and forward, with an
// interrupt pending from the start and with the budget running out at each
// instruction in turn: the poll points come where the plain reference loop
// has them, with the same events and the same exception.
#include <cstring>

#include "tests/board/lockstep_harness.h"
#include "tests/board/lockstep_rows.h"

namespace {

using namespace mips;
using namespace lockstep;

// How the interpreter runs a branch, decided from the branch and its delay
// slot when the code is decoded.
enum class Form {
    kFused,  // backward, with a slot of a row marked FUSED: one handler for both
    kFold,   // a slot with a form for a taken slot: the branch runs it itself
    kNear,   // slot and target on the branch's page, the slot run on its own
    kPlain,  // the target on another page
};
enum class Reach {
    kSpan,    // backward, within the detector's span
    kBeyond,  // backward, beyond it
    kForward,
};

struct BranchCase {
    std::string name;
    Form form;
    Reach reach;
    ListBranch branch;
    uint32_t slot;
};

// r5 counts the passes down; each branch is taken while it is not zero,
// on the first of r5, r7 = (r5 == 0) and r8 = 1 - r5 for which its
// condition (against r0) says so.
uint32_t branch_word(const ListBranch& b, int32_t offset) {
    for (uint32_t rs : {5u, 7u, 8u}) {
        const auto value = [rs](uint64_t n) { return rs == 5 ? n : rs == 7 ? uint64_t(n == 0) : 1 - n; };
        bool works = !b.taken(value(0), 0);
        for (uint64_t n = 1; n <= 4; ++n) works = works && b.taken(value(n), 0);
        if (works) return enc_i(b.op, rs, 0, uint32_t(offset) & 0xFFFF);
    }
    ADD_FAILURE() << b.name << ": no register to test";
    return kNop;
}

// The forms, each with every branch of the list it applies to (fused: the
// branches with fused forms, backward) and with each row of the list whose
// slot gives that form: every fused row; the first row with a form for a
// taken slot that is not fused (fold) and the first load or store (near,
// plain).
std::vector<BranchCase> cases() {
    std::vector<BranchCase> out;
    const ListRow* fold = nullptr;
    const ListRow* memory = nullptr;
    for (const ListRow& r : kListRows) {
        if (!fold && !r.memory && !r.fused) fold = &r;
        if (!memory && r.memory) memory = &r;
    }
    const struct {
        const char* name;
        Form form;
        Reach reach;
    } forms[] = {
        {"fused, span", Form::kFused, Reach::kSpan},     {"fused, beyond", Form::kFused, Reach::kBeyond},
        {"fold, span", Form::kFold, Reach::kSpan},       {"fold, beyond", Form::kFold, Reach::kBeyond},
        {"fold, forward", Form::kFold, Reach::kForward}, {"near, span", Form::kNear, Reach::kSpan},
        {"near, beyond", Form::kNear, Reach::kBeyond},   {"near, forward", Form::kNear, Reach::kForward},
        {"plain, backward", Form::kPlain, Reach::kSpan}, {"plain, forward", Form::kPlain, Reach::kForward},
    };
    for (const auto& f : forms) {
        std::vector<const ListRow*> slots;
        if (f.form == Form::kFused) {
            for (const ListRow& r : kListRows)
                if (r.fused) slots.push_back(&r);
        } else {
            slots.push_back(f.form == Form::kFold ? fold : memory);
        }
        for (const ListBranch& b : kListBranches)
            if (f.form != Form::kFused || b.fused)
                for (const ListRow* r : slots)
                    out.push_back({std::string(f.name) + ", " + b.name + ", slot " + r->name, f.form, f.reach,
                                   b, r->word});
    }
    return out;
}

constexpr uint32_t kVector = 0x80000180;  // where the interrupt goes: the stop word
constexpr uint32_t kData = 0x80006000;    // r4: where the load and store slots reach

class LockstepBranch : public Lockstep {
  protected:
    void SetUp() override {
        Lockstep::SetUp();
        used = 0x8000;
        trace_calls = false;  // the forms for hooks fold nothing
    }
    // Lays the case's program out: set-up at kCodeBase, a jump to the
    // loop, the loop (three passes), the stop word after it.
    void load(const BranchCase& c) {
        const std::vector<uint32_t> body = {
            enc_i(kOpAddiu, 5, 5, 0xFFFF),                      // r5 -= 1
            enc_i(kOpSltiu, 5, 7, 1),                           // r7 = (r5 == 0)
            enc_i(kOpAddiu, 0, 8, 1), enc_r(kSpSubu, 8, 5, 8),  // r8 = 1 - r5
        };
        std::vector<uint32_t> loop = body;
        if (c.reach == Reach::kBeyond) loop.resize(loop.size() + 8, kNop);
        const bool forward = c.reach == Reach::kForward;
        const uint32_t branch_at = uint32_t(loop.size());
        // Backward to the loop's first word; forward over one word.
        loop.push_back(branch_word(c.branch, forward ? 2 : -int32_t(branch_at) - 1));
        loop.push_back(c.slot);
        if (forward) loop.push_back(enc_i(kOpAddiu, 0, 12, 99));  // skipped when taken
        loop.push_back(kStopWord);
        // The plain forms: the branch on the first word of a page
        // (backward), or its slot on the last one (forward).
        const uint32_t head = c.form != Form::kPlain ? 0x80003000
                              : forward              ? 0x80003000 - 4 * (branch_at + 2)
                                                     : 0x80003000 - 4 * branch_at;
        put_words(kCodeBase, {enc_i(kOpAddiu, 0, 5, forward ? 4 : 3), enc_i(kOpLui, 0, 4, kData >> 16),
                              kOpJ << 26 | ((head >> 2) & 0x3FFFFFF), kNop});
        put_words(head, loop);
        put_words(kVector, {kStopWord});
    }
};

TEST_F(LockstepBranch, EveryFormPollsWhereThePlainLoopDoes) {
    // With the detector and without, and with the code generation just
    // before it wraps (which the detector's stamps must not take for
    // "known busy"; last, and undone after, so that no generation comes
    // twice for the caches).
    const struct {
        const char* what;
        bool detector, wrap;
    } kSettings[] = {
        {"", true, false}, {", no detector", false, false}, {", generation 0xFFFFFFFF", true, true}};
    for (const auto& setting : kSettings) {
        with_detector = setting.detector;
        const uint32_t gen = g_code_gen;
        for (const BranchCase& c : cases()) {
            SCOPED_TRACE(c.name + setting.what);
            const auto start = [&] {
                load(c);
                if (setting.wrap) g_code_gen = 0xFFFFFFFFu;
            };
            // An interrupt pending from the start: taken at the first
            // backward poll point, never at a forward branch.
            const Outcome irq = both([&] {
                start();
                cpu.cp0[kCp0Status] = 0x101;  // IE, IM0
                cpu.cp0[kCp0Cause] = 0x100;   // IP0 requested
            });
            if (c.reach == Reach::kForward) {
                EXPECT_EQ((irq.cpu.cp0[kCp0Cause] >> 2) & 31, 0u);
            } else {
                EXPECT_EQ(irq.cpu.cp0[kCp0Status] & 2, 2u);  // EXL: taken
                EXPECT_EQ((irq.cpu.cp0[kCp0Cause] >> 2) & 31, uint32_t(kExcInterrupt));
            }
            // The budget running out at each instruction in turn (the
            // program runs well under 60 cycles), the branch among them.
            for (int64_t budget = 1; budget <= 60; ++budget) {
                SCOPED_TRACE("budget " + std::to_string(budget));
                both([&] {
                    start();
                    cpu.cycles_left = cpu.deadline = budget;
                });
            }
        }
        if (setting.wrap) g_code_gen = gen + 1;
    }
}

}  // namespace
