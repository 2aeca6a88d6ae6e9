// The test cartridge with idle-loop skipping: what the game shows and
// plays is what it shows and plays without skipping, and boards with
// different histories (another program first, a rollback) end in the same
// state file at the same frame.
#include <unistd.h>

#include <cstring>
#include <functional>

#include "board/cpu_idle.h"
#include "tests/board/board_fixture.h"
#include "tests/board/test_host.h"

namespace {

constexpr uint64_t kFrames = 40;

struct Frame {
    std::vector<uint16_t> fb;
    std::vector<int16_t> sound;
    std::vector<uint8_t> result;
    uint32_t count;
};

// What one run of the cartridge showed and played.
struct CartRun {
    std::vector<Frame> frames;
    std::vector<uint8_t> state;  // the state file at frame kFrames
};

// Runs the cartridge to board frame kFrames and keeps every frame; `hook`
// may steer the run by the number of calls so far.
CartRun run_cart(std::function<FrameAction(int)> hook = nullptr, Machine** board = nullptr) {
    CartRun run;
    TestHost host;
    host.keep_pictures = true;
    host.script = [&](int n, const uint16_t*, InputFrame& in) {
        Machine* m = host.m;
        Frame f;
        f.sound.resize(m->dcs.queued_samples());
        f.sound.resize(m->dcs.pull_samples(f.sound.data(), f.sound.size()));
        f.result.assign(m->ram2.begin(), m->ram2.begin() + sizeof(CartResult));
        f.count = uint32_t(read_cp0(m->cpu, kCp0Count));
        run.frames.push_back(std::move(f));
        in.p1 = ~uint32_t(m->frame * 5 & 0x3FF);
        if (m->frame == kFrames) {
            // Per process: the tests of this file may run side by side.
            std::string path =
                (test_files::scratch_dir() / ("idle_cart_" + std::to_string(::getpid()) + ".state")).string();
            EXPECT_TRUE(m->save_state(path));
            run.state = read_bytes(path);
            std::filesystem::remove(path);
            return FrameAction::Quit;
        }
        return hook ? hook(n) : FrameAction::Continue;
    };
    std::unique_ptr<Machine> m = start_board(host, cart_paths(true));
    if (board) *board = m.get();
    m->dcs.sound_enabled = true;
    m->run();
    for (size_t i = 0; i < run.frames.size(); ++i) run.frames[i].fb = std::move(host.pictures[i]);
    return run;
}

TEST(IdleCartridge, SameFramesSoundAndResultsAsWithoutSkipping) {
    ASSERT_EQ(g_zv_idle_detector, &zv_idle_detect);
    CartRun on = run_cart();
    g_zv_idle_detector = nullptr;
    CartRun off = run_cart();
    g_zv_idle_detector = zv_idle_detect;
    ASSERT_EQ(on.frames.size(), off.frames.size());
    size_t samples = 0;
    for (size_t i = 0; i < on.frames.size(); ++i) {
        samples += on.frames[i].sound.size();
        SCOPED_TRACE(i);
        EXPECT_TRUE(on.frames[i].fb == off.frames[i].fb);
        EXPECT_TRUE(on.frames[i].sound == off.frames[i].sound);
        EXPECT_TRUE(on.frames[i].result == off.frames[i].result);
        EXPECT_EQ(on.frames[i].count, off.frames[i].count);
    }
    const CartResult* r = reinterpret_cast<const CartResult*>(on.frames.back().result.data());
    EXPECT_EQ(r->stage, uint32_t(CART_STAGE_FRAMES));
    EXPECT_GT(r->snd_acked, 0u);
    EXPECT_GT(samples, 0u);
    EXPECT_EQ(on.state, off.state);
}

TEST(IdleCartridge, HistoryDoesNotChangeTheState) {
    CartRun straight = run_cart();
    ASSERT_FALSE(straight.state.empty());

    // Older verdicts: the loops of this code have been analysed once and
    // then changed (by a reset, which clears RAM) before the run that counts.
    Machine* board = nullptr;
    CartRun warm = run_cart(
        [&](int n) {
            if (n == 7) return FrameAction::Reset;
            return FrameAction::Continue;
        },
        &board);
    CartRun again = run_cart();
    EXPECT_EQ(again.state, straight.state);

    // A rollback: back to the snapshot of frame 10 after frame 25.
    Machine::Snapshot snap;
    CartRun rolled = run_cart(
        [&](int n) {
            if (n == 10) board->snapshot(snap);
            if (n == 25) {
                board->pending_snapshot = &snap;
                return FrameAction::RestoreSnapshot;
            }
            return FrameAction::Continue;
        },
        &board);
    EXPECT_EQ(rolled.frames.size(), straight.frames.size() + 15);
    EXPECT_EQ(rolled.state, straight.state);
}

}  // namespace
