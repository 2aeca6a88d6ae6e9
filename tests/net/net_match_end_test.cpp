// The end of a match between two real sessions over 127.0.0.1, from the
// handshake on, each on its own thread with its own bare board, under one
// driven clock: a side that reaches its frame limit ends only once that
// frame's inputs are final on both sides, so both hold the same state of
// it; a side without that limit plays the inputs it holds from the side
// that left and then ends on the last of them, however far it had run on
// predictions. A HELLO from anyone else during the match is told that the
// match is full.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "board/content_hash.h"
#include "tests/net/net_fixture.h"

namespace {

using nettest::BareBoard;
using nettest::HookLog;

constexpr uint64_t kBuild = 0x5EEDF00DCAFE1234ull;
constexpr uint32_t kIdle = 0xFFFFFFFF;
constexpr uint64_t kPictureAt = 100;  // a frame inside every match below

// Virtual milliseconds shared by both sides: time moves on only while
// every side sleeps, and then straight to the earliest wake-up. So each
// side sees the same time pass between its steps however fast either
// thread really runs.
struct TurnClock {
    static inline std::mutex mu;
    static inline std::condition_variable cv;
    static inline uint64_t ms = 1000;
    static inline int awake = 0;
    static inline std::multiset<uint64_t> wakes;

    static uint64_t now() {
        std::lock_guard<std::mutex> l(mu);
        return ms;
    }
    static void sleep(uint32_t n) {
        std::unique_lock<std::mutex> l(mu);
        const uint64_t at = ms + n;
        auto it = wakes.insert(at);
        --awake;
        move_on();
        cv.wait(l, [&] { return ms >= at; });
        wakes.erase(it);
        ++awake;
    }
    static void join() {
        std::lock_guard<std::mutex> l(mu);
        ++awake;
    }
    static void leave() {
        std::lock_guard<std::mutex> l(mu);
        --awake;
        move_on();
    }
    static NetClock clock() { return {now, sleep}; }

  private:
    // With mu held. A side already woken but not yet running holds time
    // where it is.
    static void move_on() {
        if (awake == 0 && !wakes.empty() && *wakes.begin() > ms) {
            ms = *wakes.begin();
            cv.notify_all();
        }
    }
};

struct Side {
    NetSession s;
    HookLog log;
    BareBoard board;
    bool started = false;
    std::string err;
    uint32_t dsw = 0;
    std::vector<uint8_t> blob = std::vector<uint8_t>(operator_blob_bytes(), 0x5A);
    std::function<void(uint64_t)> at_poll = [](uint64_t) {};  // each local input asked for
};

// One side's whole run: handshake, frames until the session ends the
// match, goodbye. The host hands its bound port to the guest.
void play(Side& side, bool host, int64_t end, int lag_ms, std::promise<int>& port) {
    struct Leave {
        ~Leave() { TurnClock::leave(); }
    } leave;
    side.s.clock = TurnClock::clock();
    side.s.end_frame = end;
    side.s.picture_frame = kPictureAt;
    // Buttons that change every few frames: a predicted word is soon wrong.
    side.log.poll = [host, &side](int, uint64_t f) {
        side.at_poll(f);
        return host ? ((f / 5) % 2 ? 0xFFFFFFFEu : kIdle) : ((f / 3) % 2 ? 0xFFFFFFDFu : kIdle);
    };
    NetConfig cfg;
    cfg.host = host;
    cfg.peer = "127.0.0.1";
    cfg.port = 0;
    cfg.lag_ms = lag_ms;
    bool told = false;
    if (host) {
        side.log.pump = [&] {
            if (!told) port.set_value(side.s.local_port());
            told = true;
            return true;
        };
    } else {
        cfg.port = port.get_future().get();
    }
    side.started = side.s.start(cfg, kBuild, &side.dsw, &side.blob, side.log.hooks(), &side.err);
    if (host && !told) port.set_value(0);
    side.board.m.frame = 1;
    if (side.started)
        while (side.board.step(side.s) != FrameAction::Quit) {
        }
    side.s.stop();
}

TEST(MatchEnd, BothSidesHoldTheLimitFramesFinalState) {
    constexpr int64_t kNone = -1;
    const struct {
        const char* what;
        int64_t host_end, guest_end;
        int lag_ms;
    } cases[] = {
        {"both end at 180", 180, 180, 0},
        {"both end at 180, 30 ms each way", 180, 180, 30},
        {"the host ends at 180, the guest has no limit", 180, kNone, 30},
        {"the guest ends at 180, the host at 400", 400, 180, 30},
    };
    const std::string left = "El rival salió de la partida";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Side host, guest;
        std::promise<int> port;
        TurnClock::join();
        TurnClock::join();
        std::thread th([&] { play(host, true, c.host_end, c.lag_ms, port); });
        std::thread tg([&] { play(guest, false, c.guest_end, c.lag_ms, port); });
        th.join();
        tg.join();
        ASSERT_TRUE(host.started) << host.err;
        ASSERT_TRUE(guest.started) << guest.err;

        const uint64_t n = 180;  // the first limit
        for (Side* side : {&host, &guest}) {
            const bool at_limit = (side == &host ? c.host_end : c.guest_end) == int64_t(n);
            SCOPED_TRACE(side == &host ? "host" : "guest");
            const Machine::Snapshot* s = side->s.final_snapshot(n);
            ASSERT_NE(s, nullptr) << "frame " << side->board.m.frame << ", verified " << side->s.verified;
            EXPECT_EQ(s->frame, n);
            if (at_limit) {
                // Ended there: not run past it, and not because the peer left.
                EXPECT_EQ(side->board.m.frame, n);
                EXPECT_EQ(side->s.next_live, n + 1);
                EXPECT_EQ(side->s.end, NetSession::End::at_end_frame);
                EXPECT_EQ(side->s.ended_at, n);
                EXPECT_TRUE(side->s.ended_as_asked());
                for (const std::string& line : side->log.status) {
                    EXPECT_NE(line, left);
                    EXPECT_NE(line, "Se perdió la conexión con el rival");
                }
            } else {
                // Played the inputs the leaving side held, then ended on
                // the last of them: the leaving side sampled its inputs up
                // to n + its delay (2), and left once this side held them
                // all. Frames already run past that ran on predictions; a
                // real board is put back to the state of that frame.
                EXPECT_GT(side->board.m.frame, n);
                EXPECT_EQ(side->log.status.back(), left);
                EXPECT_EQ(side->s.end, NetSession::End::peer_left);
                EXPECT_EQ(side->s.ended_at, n + 2 + 1);
                EXPECT_NE(side->s.final_snapshot(side->s.ended_at), nullptr);
                EXPECT_FALSE(side->s.ended_as_asked());
            }
        }
        EXPECT_EQ(host.s.final_snapshot(n)->latchb0, guest.s.final_snapshot(n)->latchb0);
        // The picture kept of a frame inside the match is that of its final
        // run on both sides, whatever ran on predictions before.
        uint32_t want = 0;
        for (uint64_t f = 1; f < kPictureAt; ++f) want = BareBoard::mix(want, host.board.ran[f]);
        for (Side* side : {&host, &guest}) {
            const uint16_t* pic = side->s.final_picture(kPictureAt);
            ASSERT_NE(pic, nullptr);
            EXPECT_EQ(pic[0] | uint32_t(pic[1]) << 16, want) << (side == &host ? "host" : "guest");
            EXPECT_EQ(side->s.final_picture(kPictureAt + 1), nullptr) << "only the frame asked for";
        }
        for (uint64_t f = 1; f < n; ++f) {
            EXPECT_EQ(host.board.ran[f].p1, guest.board.ran[f].p1) << f;
            EXPECT_EQ(host.board.ran[f].p2, guest.board.ran[f].p2) << f;
        }
        if (c.lag_ms > 0) {
            EXPECT_GT(host.s.rollbacks + guest.s.rollbacks, 0u) << "the lag makes both sides predict";
        }
    }
}

TEST(MatchEnd, AnotherGuestIsToldTheMatchIsFull) {
    Side host, guest;
    std::promise<int> port;
    nettest::Raw stranger;
    bool asked = false;
    host.at_poll = [&](uint64_t f) {
        if (f != 60 || asked) return;
        asked = true;
        Packet hello(PacketType::kHello);
        hello.build_id = kBuild;  // even of the same build
        stranger.send(host.s.local_port(), &hello, Packet::kHeaderBytes);
    };
    TurnClock::join();
    TurnClock::join();
    std::thread th([&] { play(host, true, 120, 0, port); });
    std::thread tg([&] { play(guest, false, 120, 0, port); });
    th.join();
    tg.join();
    ASSERT_TRUE(host.started) << host.err;
    ASSERT_TRUE(guest.started) << guest.err;
    ASSERT_TRUE(asked);
    Packet got;
    ASSERT_EQ(stranger.recv(&got, sizeof got), Packet::kHeaderBytes);
    EXPECT_EQ(got.kind(), PacketType::kReject);
    EXPECT_EQ(got.reject_reason(), RejectReason::kMatchFull);
    // The match itself went on to its end.
    for (Side* side : {&host, &guest}) {
        EXPECT_EQ(side->s.end, NetSession::End::at_end_frame);
        EXPECT_EQ(side->s.ended_at, 120u);
    }
}

}  // namespace
