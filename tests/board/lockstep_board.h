// A board started from a program ROM of the test's own, run on the decoded
// interpreter or on the plain reference loop for a number of frames, with
// a snapshot taken at one frame and restored at a later one: the lockstep
// tests of whole boards.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "board/mips_opcodes.h"
#include "tests/board/board_fixture.h"
#include "tests/board/cpu_harness.h"
#include "tests/board/ref/cpu_loop_ref.h"
#include "tests/board/test_host.h"

namespace lockstep {

// Guest words that wait for the next vertical blank: until IP2 rises,
// then until it falls (r7 is used).
inline std::vector<uint32_t> wait_vblank() {
    using namespace mips;
    const uint32_t mfc0_cause7 = kOpCop0 << 26 | kCop0Mfc0 << 21 | 7u << 16 | kCp0Cause << 11;
    return {mfc0_cause7, enc_i(kOpAndi, 7, 7, 0x400), enc_i(kOpBeq, 7, 0, uint32_t(-3)), kNop,
            mfc0_cause7, enc_i(kOpAndi, 7, 7, 0x400), enc_i(kOpBne, 7, 0, uint32_t(-3)), kNop};
}

struct BoardRun {
    int frames;                                   // vertical blanks before the run quits
    int snapshot;                                 // the one that takes the snapshot
    int restore;                                  // the one that restores it
    std::function<void(int n, Machine& m)> each;  // at every vertical blank, first
};

inline void run_board(const std::string& rom, bool reference, const BoardRun& r) {
    TestHost host;
    Machine::Snapshot snap;
    host.quit_after = r.frames;
    host.script = [&](int n, const uint16_t*, InputFrame&) {
        Machine* m = host.m;
        r.each(n, *m);
        if (n == r.snapshot) m->snapshot(snap);
        if (n == r.restore) {
            m->pending_snapshot = &snap;
            return FrameAction::RestoreSnapshot;
        }
        return FrameAction::Continue;
    };
    MachinePaths p = cart_paths(false);
    p.rom = rom;
    std::unique_ptr<Machine> m = start_board(host, p);
    run_until_quit(m->cpu, reference);
}

}  // namespace lockstep
