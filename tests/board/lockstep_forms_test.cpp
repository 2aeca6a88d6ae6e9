// Every form of the close branches, enumerated from the interpreter's own
// list (cpu_forms.h), against the plain reference loop: each branch, likely
// and not, forward, backward, backward within the idle-loop detector's span
// and to another page, with each handler of the list in its delay slot (so
// that the decoder picks the near, fold or fused form where it can), each
// with an interrupt pending at every poll point and with the budget running
// out at the branch, in the decoded loops with and without the call hook
// and the detector.
#include <cstring>

#include "tests/board/lockstep_rows.h"

namespace {

using namespace mips;

// The delay slots: each row of the list, and two more.
const std::vector<lockstep::ListRow> kSlots = [] {
    std::vector<lockstep::ListRow> s = lockstep::kListRows;
    s.push_back({"nop", kNop, false, false});
    s.push_back({"a write to r0", enc_i(kOpAddiu, 9, 0, 7), false, false});
    return s;
}();

// Where the branch goes: the words between the loop's top and the branch
// (within the detector's span or not), and whether the branch opens a page
// of its own (its target then lies on the page before).
enum class Kind { kForward, kBack, kSpan, kOtherPage };
struct Shape {
    const char* name;
    Kind kind;
};
constexpr Shape kKinds[] = {
    {"forward", Kind::kForward},
    {"backward", Kind::kBack},
    {"backward within the span", Kind::kSpan},
    {"backward to the page before", Kind::kOtherPage},
};

constexpr uint32_t kData = 0x80008000;
constexpr uint32_t kPrologue = 10;

// The program: r5 counts three passes down; the branch is taken while r5 is
// above 0 (its operands set up for that just before it); a forward branch
// skips a marker and a BGTZ closes its loop. Returns the words and the
// address of the first; *branch_at is the index of the branch.
std::vector<uint32_t> program(const lockstep::ListBranch& b, Kind kind, uint32_t slot, bool irq,
                              uint32_t* branch_at) {
    std::vector<uint32_t> c = {
        enc_i(kOpLui, 0, 4, kData >> 16),
        enc_i(kOpOri, 4, 4, kData & 0xFFFF),
        enc_i(kOpAddiu, 0, 5, 3),
        enc_i(kOpAddiu, 0, 8, 1),
        enc_i(kOpAddiu, 0, 9, 0x1234),
        enc_i(kOpAddiu, 0, 10, 5),
        // IE and IM0, then software interrupt 0, pending from then on (the
        // handler only counts it).
        irq ? enc_i(kOpOri, 0, 11, 0x101) : kNop,
        irq ? (kOpCop0 << 26 | kCop0Mtc0 << 21 | 11u << 16 | kCp0Status << 11) : kNop,
        irq ? enc_i(kOpOri, 0, 11, 0x100) : kNop,
        irq ? (kOpCop0 << 26 | kCop0Mtc0 << 21 | 11u << 16 | kCp0Cause << 11) : kNop,
    };
    const uint32_t top = (uint32_t)c.size();
    c.push_back(enc_i(kOpAddiu, 5, 5, 0xFFFF));  // r5 -= 1
    // The branch's operands: rs (and rt) such that it is taken while r5 > 0.
    uint32_t rs = 5, rt = 0;
    if (b.op == kOpBeq || b.op == kOpBeql) {
        c.push_back(enc_i(kOpSltiu, 5, 7, 1));  // r7 = r5 == 0
        rs = 7;
    } else if (b.op == kOpBlez || b.op == kOpBlezl) {
        c.push_back(enc_r(kSpSubu, 8, 5, 7));  // r7 = 1 - r5
        rs = 7;
    } else {
        c.push_back(kNop);
    }
    if (kind == Kind::kBack)
        while ((uint32_t)c.size() - top < kIdleMaxSpan / 4 + 1) c.push_back(kNop);
    *branch_at = (uint32_t)c.size();
    const uint32_t back = uint32_t(top - *branch_at - 1) & 0xFFFF;
    c.push_back(enc_i(b.op, rs, rt, kind == Kind::kForward ? 2 : back));
    c.push_back(slot);
    if (kind == Kind::kForward) {
        c.push_back(enc_i(kOpAddiu, 2, 2, 0x100));  // skipped when taken
        c.push_back(enc_i(kOpBgtz, 5, 0, uint32_t(top - (uint32_t)c.size() - 1) & 0xFFFF));
        c.push_back(kNop);
    }
    c.push_back(kStopWord);
    return c;
}

std::vector<uint64_t>* g_calls = nullptr;

struct Outcome {
    ZvCpu cpu;
    std::vector<uint8_t> data;
    std::vector<uint64_t> calls;  // the record at each call of the detector
};

class LockstepForms : public CpuHarness {
  protected:
    // The loops: the reference, then the decoded one with the call hook and
    // the detector, with the detector alone, and with neither.
    enum Loop { kReference, kHookAndDetector, kDetector, kBare };
    Outcome run(Loop loop, uint32_t at, const std::vector<uint32_t>& words, int64_t budget) {
        std::fill(ram1.begin(), ram1.begin() + 0x10000, 0);
        zv_cpu_reset(cpu);
        cpu.cp0[kCp0Status] = 0;
        cpu.cycles_left = cpu.deadline = budget;
        s_backward_budget = 1000;
        // The interrupt handler: count, return.
        put_words(0x80000180, {enc_i(kOpAddiu, 20, 20, 1), kOpCop0 << 26 | kCop0Co << 21 | kCop0Eret});
        put_words(at, words);
        Outcome r;
        g_calls = &r.calls;
        const ZvIdleDetector watch = [](ZvCpu& c, uint32_t b, uint32_t t) {
            g_calls->push_back(fnv(&c, sizeof c));
            guard(c, b, t);
        };
        const ZvCallHook hook = [](uint32_t) {};
        g_zv_idle_detector = loop == kBare ? nullptr : watch;
        g_zv_call_hook = loop == kReference || loop == kHookAndDetector ? hook : nullptr;
        reference = loop == kReference;
        run_at(at);
        g_zv_call_hook = nullptr;
        r.cpu = cpu;
        r.data.assign(ram1.begin() + (kData & 0xFFFF), ram1.begin() + (kData & 0xFFFF) + 0x200);
        return r;
    }
};

TEST_F(LockstepForms, EveryCloseBranchWithEverySlot) {
    int runs = 0;
    for (const lockstep::ListBranch& b : lockstep::kListBranches) {
        for (const Shape& k : kKinds) {
            for (const lockstep::ListRow& s : kSlots) {
                for (bool irq : {false, true}) {
                    uint32_t branch_at = 0;
                    const std::vector<uint32_t> words = program(b, k.kind, s.word, irq, &branch_at);
                    // The loop's top two words before a page starts, the branch
                    // on that page.
                    const uint32_t at = k.kind == Kind::kOtherPage ? 0x80003000 - 4 * branch_at : kCodeBase;
                    // Out at the word before the branch, at the branch (its
                    // cycle the last), at its slot; and a whole slice.
                    for (int64_t budget : {int64_t(branch_at), int64_t(branch_at) + 1, int64_t(branch_at) + 2,
                                           int64_t(6496)}) {
                        SCOPED_TRACE(std::string(b.name) + ", " + k.name + ", slot " + s.name +
                                     (irq ? ", interrupt pending" : "") + ", budget " +
                                     std::to_string(budget));
                        const Outcome want = run(kReference, at, words, budget);
                        EXPECT_EQ(want.cpu.gpr[5], 0u);  // all three passes ran
                        EXPECT_EQ(want.cpu.gpr[20] != 0, irq);
                        for (Loop loop : {kHookAndDetector, kDetector, kBare}) {
                            const Outcome got = run(loop, at, words, budget);
                            EXPECT_EQ(std::memcmp(&got.cpu, &want.cpu, sizeof(ZvCpu)), 0) << "loop " << loop;
                            EXPECT_TRUE(got.data == want.data) << "loop " << loop;
                            if (loop != kBare) {
                                EXPECT_EQ(got.calls, want.calls) << "loop " << loop;
                            }
                            ++runs;
                        }
                    }
                }
            }
        }
    }
    EXPECT_GT(runs, 0);
}

}  // namespace
