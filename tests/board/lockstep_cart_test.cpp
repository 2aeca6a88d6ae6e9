// The test cartridge on the decoded interpreter and on the plain reference
// loop: the same CPU record at every call and every frame, the same RAM
// and sound-board state at every frame, through a rollback and a window of
// frames with instruction statistics on.
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>

#include "board/cpu_rec.h"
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
        // Statistics on for a while: the decoded loop changes instantiation.
        g_opstats_on = frames.size() >= 5 && frames.size() < 12;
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
    g_opstats_on = false;
    t.frames = host.frames;
    return t;
}

// The "[ops]" counts printed so far, by instruction kind.
std::map<uint32_t, unsigned long long> op_counts() {
    testing::internal::CaptureStderr();
    zv_opstats_dump();
    std::istringstream in(testing::internal::GetCapturedStderr());
    std::map<uint32_t, unsigned long long> out;
    for (std::string line; std::getline(in, line);) {
        unsigned long long n;
        unsigned kind;
        if (std::sscanf(line.c_str(), "[ops] %llu %x", &n, &kind) == 2) out[kind] = n;
    }
    return out;
}

TEST(LockstepCartridge, DecodedAndReferenceRunAlike) {
    Trace ref = run(true);
    std::map<uint32_t, unsigned long long> once = op_counts();
    Trace dec = run(false);
    // The statistics keep adding up: the second run counted the same again.
    std::map<uint32_t, unsigned long long> twice = op_counts();
    ASSERT_GT(once.size(), 10u);
    ASSERT_EQ(twice.size(), once.size());
    for (const auto& [kind, n] : once) EXPECT_EQ(twice[kind], 2 * n) << std::hex << kind;
    ASSERT_EQ(dec.frames.size(), 36u);
    EXPECT_EQ(dec.frames, ref.frames);
    ASSERT_GT(dec.calls.size(), 100u);
    EXPECT_EQ(dec.calls, ref.calls);
}

}  // namespace
