// The test cartridge on the decoded interpreter and on the plain reference
// loop: the same CPU record at every call and every frame, the same RAM
// and sound-board state at every frame, through a rollback and a window of
// frames with instruction statistics on.
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>

#include "board/cpu_rec.h"
#include "tests/board/lockstep_board.h"

namespace {

std::vector<uint64_t>* g_calls = nullptr;
const ZvCpu* g_cpu = nullptr;

struct Trace {
    std::vector<uint64_t> calls, frames;  // CPU record at every call; with RAM and sound board per frame
};

Trace run(bool reference) {
    Trace t;
    TestHost host;
    Machine::Snapshot snap;
    host.quit_after = 36;
    host.script = [&](int n, const uint16_t*, InputFrame& in) {
        Machine* m = host.m;
        uint64_t h = fnv(&m->cpu, sizeof m->cpu);
        h = fnv(m->ram1.data(), m->ram1.size(), h);
        h = fnv(m->ram2.data(), m->ram2.size(), h);
        h = fnv(&m->dcs.state, kDcsStateSize, h);
        t.frames.push_back(h);
        in.p1 = ~uint32_t(n * 3 & 0x7FF);
        // Statistics on for a while: the decoded loop changes instantiation.
        g_opstats_on = n >= 5 && n < 12;
        if (n == 10) m->snapshot(snap);
        if (n == 20) {
            m->pending_snapshot = &snap;
            return FrameAction::RestoreSnapshot;
        }
        return FrameAction::Continue;
    };
    std::unique_ptr<Machine> m = start_board(host, cart_paths(true));
    g_calls = &t.calls;
    g_cpu = &m->cpu;
    g_zv_call_hook = [](uint32_t) { g_calls->push_back(fnv(g_cpu, sizeof *g_cpu)); };
    run_until_quit(m->cpu, reference);
    g_zv_call_hook = nullptr;
    g_opstats_on = false;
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
