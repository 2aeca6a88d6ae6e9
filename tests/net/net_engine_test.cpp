// The frame engine on a board without a CPU: input delay, sampling,
// prediction and rollback, the local test's schedule, the pacing
// slow-down, the silent peer, the desync report, and datagrams from the
// peer that are out of range, replayed or junk.
#include <gtest/gtest.h>

#include "tests/net/net_fixture.h"

namespace {

using nettest::BareBoard;
using nettest::FakeClock;
using nettest::HookLog;

constexpr uint32_t kIdle = 0xFFFFFFFF;

// A connected session without a link; the test plays the peer by feeding
// datagrams.
struct Rig {
    NetSession s;
    HookLog log;
    BareBoard board;
    explicit Rig(bool host = true, int delay = 2, bool local_test = false, int depth = 0) {
        s.clock = FakeClock::clock();
        s.cfg.host = host;
        s.cfg.delay = delay;
        s.cfg.local_test = local_test;
        s.cfg.test_depth = depth;
        s.hooks = log.hooks();
        s.begin_match();
        board.m.frame = 1;
    }
    void feed(const Packet& p, int len) { s.feed_datagram(reinterpret_cast<const uint8_t*>(&p), len); }
    void inputs(uint64_t first, std::vector<uint32_t> words, uint32_t ack = 0, int64_t hf = -1,
                uint64_t hash = 0) {
        Packet p(PacketType::kInputs);
        p.first = uint32_t(first);
        p.count = uint8_t(words.size());
        for (size_t k = 0; k < words.size(); ++k) p.set_word(int(k), words[k]);
        p.ack = ack;
        p.hash_frame = hf;
        p.hash = hash;
        feed(p, 48 + 4 * int(words.size()));
    }
    // Runs live frames until the board's counter reaches `f`.
    void run_to(uint64_t f) {
        while (board.m.frame < f) ASSERT_NE(board.step(s), FrameAction::Quit);
    }
};

TEST(Engine, DelaySamplingAndPlayerOrder) {
    for (bool host : {true, false}) {
        Rig r(host);
        std::vector<uint64_t> polled;
        r.log.poll = [&](int player, uint64_t f) {
            EXPECT_EQ(player, 0);
            polled.push_back(f);
            return uint32_t(0xFFFF0000 | f);
        };
        // The peer sends the same pattern for its player.
        for (uint64_t f = 3; f < 40; ++f) r.inputs(f, {uint32_t(0xAAAA0000 | f)});
        r.run_to(30);
        // Each local word is sampled once, `delay` frames ahead.
        for (size_t i = 0; i < polled.size(); ++i) EXPECT_EQ(polled[i], 3 + i);
        // The first two frames run idle on both sides.
        for (uint64_t f : {1, 2}) {
            EXPECT_EQ(r.board.ran[f].p1, kIdle);
            EXPECT_EQ(r.board.ran[f].p2, kIdle);
        }
        for (uint64_t f = 3; f < 30; ++f) {
            uint32_t local = uint32_t(0xFFFF0000 | f), remote = uint32_t(0xAAAA0000 | f);
            EXPECT_EQ(r.board.ran[f].p1, host ? local : remote) << f;
            EXPECT_EQ(r.board.ran[f].p2, host ? remote : local) << f;
        }
        EXPECT_EQ(r.s.rollbacks, 0u);
    }
}

TEST(Engine, MispredictionRollsBackOnceAndResimulates) {
    Rig r;
    r.inputs(3, {kIdle, kIdle, kIdle});  // frames 3..5 known
    r.run_to(10);                        // 6..9 predicted idle
    EXPECT_EQ(r.s.rollbacks, 0u);
    r.inputs(6, {kIdle, 0xFFFFFFFE});  // frame 7 differs from the prediction
    int presents = r.log.presents;
    r.run_to(11);
    EXPECT_EQ(r.s.rollbacks, 1u);
    EXPECT_EQ(r.s.resimulated, 2u);  // frames 8 and 9 after 7 itself
    EXPECT_EQ(r.board.ran[7].p2, 0xFFFFFFFEu);
    EXPECT_EQ(r.board.ran[9].p2, 0xFFFFFFFEu);  // the new prediction
    EXPECT_EQ(r.log.presents, presents + 1);
    // A word equal to the prediction changes nothing.
    r.inputs(8, {0xFFFFFFFE, 0xFFFFFFFE});
    r.run_to(12);
    EXPECT_EQ(r.s.rollbacks, 1u);
}

TEST(Engine, LocalTestSchedule) {
    Rig r(true, 2, true, 6);
    std::vector<uint64_t> at;
    r.log.poll = [](int player, uint64_t f) { return uint32_t(f * 2 + uint64_t(player)); };
    while (r.board.m.frame < 40) {
        uint64_t before = r.s.rollbacks;
        uint64_t f = r.board.m.frame;
        ASSERT_NE(r.board.step(r.s), FrameAction::Quit);
        if (r.s.rollbacks != before) at.push_back(f);
    }
    EXPECT_EQ(at, (std::vector<uint64_t>{14, 21, 28, 35}));
    EXPECT_EQ(r.s.resimulated, 4u * 5u);
    // Both players are local; no frame ever ran with a predicted word.
    for (uint64_t f = 3; f < 40; ++f) EXPECT_EQ(r.board.ran[f].p2, uint32_t(f * 2 + 1)) << f;
}

TEST(Engine, SilentPeerStopsTheRunAheadThenEndsTheMatch) {
    Rig r;
    r.s.cfg.max_rollback = 8;
    r.s.last_recv_ms = FakeClock::ms;
    // remote_next stays at 3 (the idle start frames): frames up to 10 run.
    while (r.board.m.frame <= 10) ASSERT_EQ(r.board.step(r.s), FrameAction::Redirect);
    uint64_t t0 = FakeClock::ms;
    EXPECT_EQ(r.board.step(r.s), FrameAction::Quit);
    EXPECT_GT(FakeClock::ms - t0, 10000u);
    EXPECT_EQ(r.log.status.back(), "Se perdió la conexión con el rival");
}

TEST(Engine, PacingSlowsOnlyTheSideThatIsAhead) {
    // The peer ahead of us by 20 frames: we never slow down.
    Rig r;
    r.s.link = std::make_unique<NetLink>(FakeClock::clock());  // unopened: sends go nowhere
    r.inputs(3, std::vector<uint32_t>(20, kIdle));
    r.run_to(6);
    ASSERT_FALSE(r.log.paces.empty());
    for (double x : r.log.paces) EXPECT_EQ(x, 0.0);

    // Both sides `lead` frames apart with a one-way latency of `lat`
    // frames: what each has seen of the other (newest remote frame, and
    // the peer's acknowledgement of ours).
    NetSession s;
    s.link = std::make_unique<NetLink>(FakeClock::clock());
    const uint64_t delay = uint64_t(s.cfg.delay), f = 1000;
    const struct {
        int lead, lat;
        double x;
    } cases[] = {{0, 0, 0},   {0, 3, 0},   {0, 6, 0},   {2, 3, 0},
                 {3, 3, 0.1}, {5, 3, 0.3}, {8, 3, 0.5}, {-8, 3, 0}};
    for (const auto& c : cases) {
        uint64_t peer_f = f - uint64_t(c.lead);
        s.remote_max = peer_f - uint64_t(c.lat) + delay + 1;
        s.peer_ack = f - uint64_t(2 * c.lat) + delay + 1;
        EXPECT_NEAR(s.slow_down(f), c.x, 1e-9) << c.lead << " ahead, latency " << c.lat;
    }
}

TEST(Engine, OutOfRangeAndReplayedInputsLeaveLiveSlotsAlone) {
    Rig r;
    r.log.poll = [](int, uint64_t f) { return uint32_t(0xFFFF0000 | f); };
    std::vector<uint32_t> words(40, kIdle);
    r.inputs(3, words);
    r.run_to(30);
    const uint64_t next = r.s.remote_next;  // 43
    // A replay 512 frames back would land on the live slots of the ring.
    std::vector<uint32_t> junk(64, 0x12345678);
    r.inputs(next + 512 - 10, junk);           // far ahead: outside the window
    r.inputs(uint32_t(next - 512 + 5), junk);  // wraps to "far behind"
    r.inputs(0xFFFFFFC0, junk);
    r.inputs(next - 40, std::vector<uint32_t>(30, 0x12345678));  // old frames: duplicates
    EXPECT_EQ(r.s.remote_next, next);
    for (uint64_t f = 30; f < 30 + 2; ++f) {
        const NetSession::Slot& s = r.s.slots[f & 511];
        EXPECT_EQ(s.frame, f);
        EXPECT_EQ(s.local, uint32_t(0xFFFF0000 | f));
    }
    r.run_to(40);
    EXPECT_EQ(r.s.rollbacks, 0u);
    for (uint64_t f = 3; f < 40; ++f) EXPECT_EQ(r.board.ran[f].p2, kIdle) << f;

    // Acknowledgements beyond what was sent are clamped.
    r.inputs(next, {kIdle}, 0xFFFFFFF0);
    EXPECT_LE(r.s.peer_ack, r.s.last_local + 1);
    // Counts of 0 or above 64, and datagrams shorter than their count, are
    // ignored (only the time of the last datagram moves).
    Packet p(PacketType::kInputs);
    p.first = uint32_t(next + 1);
    for (int count : {0, 65, 255}) {
        p.count = uint8_t(count);
        r.feed(p, 304);
    }
    p.count = 2;
    p.set_word(0, 0);
    r.feed(p, 48 + 4);
    EXPECT_EQ(r.s.remote_next, next + 1);
}

TEST(Engine, DesyncIsReportedOnceAndMatchesAreRecorded) {
    Rig r;
    std::vector<uint32_t> words(64, kIdle);
    r.inputs(3, words);
    r.inputs(67, words);
    r.inputs(131, words);
    r.run_to(125);
    ASSERT_EQ(r.s.hash_ring[1].frame, 60);
    r.inputs(195, {kIdle}, 0, 60, r.s.hash_ring[1].hash);
    r.run_to(126);
    EXPECT_EQ(r.s.last_match, 60u);
    EXPECT_EQ(r.s.desync_frame, -1);
    // A hash frame that is not a hashed frame is ignored.
    r.inputs(196, {kIdle}, 0, 61, 1);
    r.inputs(197, {kIdle}, 0, -5, 1);
    r.run_to(127);
    EXPECT_EQ(r.s.desync_frame, -1);
    r.inputs(198, {kIdle}, 0, 120, r.s.hash_ring[2].hash ^ 1);
    r.run_to(128);
    EXPECT_EQ(r.s.desync_frame, 120);
    size_t lines = r.log.status.size();
    r.inputs(199, {kIdle}, 0, 60, 7);
    r.run_to(130);
    EXPECT_EQ(r.log.status.size(), lines);
    EXPECT_EQ(r.log.status.back(), "DESINCRONIZADO: la partida ya no es la misma en los dos equipos");
}

TEST(Engine, JunkDoesNotEndAReadPass) {
    // Over a real socket: discarded datagrams ahead of a good one.
    NetSession s;
    HookLog log;
    s.hooks = log.hooks();
    s.link = std::make_unique<NetLink>(NetClock::system());
    ASSERT_TRUE(s.link->open(0, nullptr));
    UdpSocket peer;
    ASSERT_EQ(peer.open(0), UdpSocket::OpenResult::kOk);
    ASSERT_TRUE(s.link->set_peer("127.0.0.1", peer.local_port(), nullptr));
    s.begin_match();
    UdpSocket stranger;
    ASSERT_EQ(stranger.open(0), UdpSocket::OpenResult::kOk);
    UdpAddr to{0x7F000001, s.local_port()};
    uint8_t junk[400] = {};
    for (int i = 0; i < 50; ++i) {
        stranger.send_to(to, junk, 48);
        peer.send_to(to, junk, 20 + i);
        peer.send_to(to, junk, 305 + i);
    }
    Packet bye(PacketType::kBye);
    peer.send_to(to, &bye, 48);
    usleep(50000);
    s.receive();
    EXPECT_TRUE(s.peer_left);
}

}  // namespace
