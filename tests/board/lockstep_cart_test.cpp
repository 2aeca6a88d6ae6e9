// The test cartridge on the decoded interpreter and on the plain reference
// loop: the same CPU record at every call and every frame, the same RAM
// and sound-board state at every frame, through a rollback as well.
#include <cstring>

#include "tests/board/board_fixture.h"
#include "tests/board/ref/cpu_loop_ref.h"

namespace {

uint64_t fnv(const void* data, size_t n, uint64_t h = 14695981039346656037ull) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

std::vector<uint64_t>* g_calls = nullptr;
const ZvCpu* g_cpu = nullptr;

class TraceHost : public MachineHost {
  public:
    Machine* m = nullptr;
    Machine::Snapshot snap;
    std::vector<uint64_t> frames;  // CPU record, RAM and sound board per frame
    FrameAction on_vblank(const uint16_t*, InputFrame& in) override {
        uint64_t h = fnv(&m->cpu, sizeof m->cpu);
        h = fnv(m->ram1.data(), m->ram1.size(), h);
        h = fnv(m->ram2.data(), m->ram2.size(), h);
        h = fnv(&m->dcs.st, kDcsStateSize, h);
        frames.push_back(h);
        in.p1 = ~uint32_t(frames.size() * 3 & 0x7FF);
        if (frames.size() == 10) m->snapshot(snap);
        if (frames.size() == 20) {
            m->pending_snapshot = &snap;
            return FrameAction::RestoreSnapshot;
        }
        return frames.size() >= 36 ? FrameAction::Quit : FrameAction::Continue;
    }
};

struct Trace {
    std::vector<uint64_t> calls, frames;
};

Trace run(bool reference) {
    Trace t;
    TraceHost host;
    auto m = std::make_unique<Machine>();
    host.m = m.get();
    std::string err;
    EXPECT_TRUE(m->init(cart_paths(true), &host, &err)) << err;
    g_calls = &t.calls;
    g_cpu = &m->cpu;
    g_zv_call_hook = [](uint32_t) { g_calls->push_back(fnv(g_cpu, sizeof *g_cpu)); };
    try {
        if (reference)
            ref_run(m->cpu);
        else
            zv_run(m->cpu);
    } catch (const ZvQuit&) {
    }
    g_zv_call_hook = nullptr;
    t.frames = host.frames;
    return t;
}

TEST(LockstepCartridge, DecodedAndReferenceRunAlike) {
    Trace ref = run(true);
    Trace dec = run(false);
    ASSERT_EQ(dec.frames.size(), 36u);
    EXPECT_EQ(dec.frames, ref.frames);
    ASSERT_GT(dec.calls.size(), 100u);
    EXPECT_EQ(dec.calls, ref.calls);
}

}  // namespace
