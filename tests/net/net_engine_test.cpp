// The frame engine on a board without a CPU: input delay, sampling,
// prediction and rollback, the local test's schedule, the pacing
// slow-down, the silent peer and one that sends only junk, the newest
// frames in every INPUTS, the desync report, BYE lengths, and datagrams
// from the peer that are out of range, replayed or junk, and the frames
// played after the peer left.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "tests/net/net_fixture.h"

namespace {

using nettest::BareBoard;
using nettest::FakeClock;
using nettest::HookLog;
using nettest::Raw;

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
    // The same with a peer that keeps up: before each frame it sends the
    // next 64 of its words (those it could not have yet are not taken).
    void run_fed(uint64_t f, uint32_t word = 0xFFFFFFFF) {
        while (board.m.frame < f) {
            inputs(s.remote_next, std::vector<uint32_t>(64, word));
            ASSERT_NE(board.step(s), FrameAction::Quit);
        }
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
    EXPECT_EQ(r.s.resimulated, 3u);  // frames 7, 8 and 9
    EXPECT_EQ(r.board.ran[7].p2, 0xFFFFFFFEu);
    EXPECT_EQ(r.board.ran[9].p2, 0xFFFFFFFEu);  // the new prediction
    EXPECT_EQ(r.log.presents, presents + 1);
    // A word equal to the prediction changes nothing.
    r.inputs(8, {0xFFFFFFFE, 0xFFFFFFFE});
    r.run_to(12);
    EXPECT_EQ(r.s.rollbacks, 1u);
}

TEST(Engine, ResimulatedCountsEveryFrameRunAgain) {
    // A word for frame 10 - depth that differs from its prediction comes
    // in before live frame 10: frames 10 - depth to 9 run again, shown once.
    for (uint64_t depth : {1, 3, 7}) {
        SCOPED_TRACE(depth);
        Rig r;
        r.inputs(3, std::vector<uint32_t>(7 - depth, kIdle));  // frames 3 .. 9 - depth known
        r.run_to(10);
        ASSERT_EQ(r.s.rollbacks, 0u);
        r.inputs(10 - depth, {0xFFFFFFFE});
        const int presents = r.log.presents;
        r.run_to(11);
        EXPECT_EQ(r.s.rollbacks, 1u);
        EXPECT_EQ(r.s.resimulated, depth);
        EXPECT_EQ(r.board.ran[10 - depth].p2, 0xFFFFFFFEu);
        EXPECT_EQ(r.log.presents, presents + 1);
    }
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
    EXPECT_EQ(r.s.resimulated, 4u * 6u);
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

TEST(Engine, OnlyNewInputsKeepAWaitingMatchAlive) {
    // What a peer (or someone at its address) may send over and over while
    // we wait: none of it is a new input. Those with words put them at
    // frame 7, the first one missing once frame 6 has come.
    auto inputs_at = [](uint64_t first, int count) {
        Packet p(PacketType::kInputs);
        p.first = uint32_t(first);
        p.count = uint8_t(count);
        return p;
    };
    struct Case {
        const char* what;
        Packet p;
        int len;
    };
    std::vector<Case> cases;
    Packet p = inputs_at(7, 1);
    std::memcpy(p.magic, "ZV1X", 4);
    cases.push_back({"wrong magic", p, 52});
    p = inputs_at(7, 1);
    p.version = 3;
    cases.push_back({"wrong version", p, 52});
    for (uint8_t type : {0, 8, 255}) {
        p = inputs_at(7, 1);
        p.type = type;
        cases.push_back({"unknown type", p, 52});
    }
    for (PacketType t : {PacketType::kHello, PacketType::kWelcome, PacketType::kReject, PacketType::kData,
                         PacketType::kDataAck})
        cases.push_back({"handshake datagram", Packet(t), 48});
    cases.push_back({"BYE longer than a header", Packet(PacketType::kBye), 52});
    cases.push_back({"INPUTS shorter than its count", inputs_at(7, 2), 52});
    cases.push_back({"INPUTS of 0 words", inputs_at(7, 0), 304});
    cases.push_back({"INPUTS of 65 words", inputs_at(7, 65), 304});
    cases.push_back({"INPUTS beyond the window", inputs_at(7 + 2 * NetSession::kResendTail, 64), 304});
    p = inputs_at(3, 3);
    for (int k = 0; k < 3; ++k) p.set_word(k, kIdle);
    cases.push_back({"replay of frames 3 to 5", p, 60});

    // Nothing here needs real time to pass: coarser virtual steps.
    const uint32_t scale = FakeClock::scale;
    FakeClock::scale = 250;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig r;
        r.s.cfg.max_rollback = 8;
        r.inputs(3, {kIdle, kIdle, kIdle});
        uint64_t news = FakeClock::ms;  // the time of the newest input
        bool frame6_sent = false;
        r.log.pump = [&] {
            // 5 s into the wait one more frame comes; the rest is junk.
            if (!frame6_sent && FakeClock::ms - news >= 5000) {
                r.inputs(6, {kIdle});
                news = FakeClock::ms;
                frame6_sent = true;
            }
            r.feed(c.p, c.len);
            return FakeClock::ms - news < 30000;  // gives up on a match held by junk
        };
        while (r.board.step(r.s) != FrameAction::Quit) {
        }
        EXPECT_TRUE(frame6_sent);
        EXPECT_EQ(r.log.status.empty() ? "" : r.log.status.back(), "Se perdió la conexión con el rival");
        // Counted from frame 6, not from the start of the wait.
        EXPECT_GT(FakeClock::ms - news, 10000u);
        EXPECT_LE(FakeClock::ms - news, 10000u + FakeClock::scale);
    }
    FakeClock::scale = scale;
}

TEST(Engine, TimeThisSideWasStoppedIsNotThePeersSilence) {
    // While this side waits, its process is stopped for 15 s (the machine
    // stalled it, and the peer with it); 300 ms after it runs again the
    // peer's news comes: the next input in the middle of the match, the
    // acknowledgement of our last input at the end frame. The match goes
    // on, and a peer silent from then on still ends it after 10 s.
    for (bool at_end : {false, true}) {
        SCOPED_TRACE(at_end ? "at the end frame" : "in the middle of the match");
        Rig r;
        r.s.cfg.max_rollback = 8;
        r.s.link = std::make_unique<NetLink>(FakeClock::clock());  // unopened: sends go nowhere
        if (at_end) {
            r.s.end_frame = 20;
            r.inputs(3, std::vector<uint32_t>(40, kIdle));
            r.run_to(20);
        } else {
            r.inputs(3, {kIdle, kIdle, kIdle});
            r.run_to(14);  // frame 14 would predict 9 frames: it waits for frame 6
        }
        int pumps = 0;
        uint64_t resumed = 0, news = 0;
        r.log.pump = [&] {
            if (++pumps == 2) {  // the first call inside the wait
                FakeClock::ms += 15000;
                resumed = FakeClock::ms;
            } else if (pumps > 2 && !news && FakeClock::ms - resumed >= 300) {
                news = FakeClock::ms;
                if (at_end)
                    r.inputs(3, {kIdle}, 23);  // frame 20's input is frame 22
                else
                    r.inputs(6, {kIdle});
            }
            return true;
        };
        const FrameAction a = r.board.step(r.s);
        EXPECT_NE(news, 0u) << "the wait ended when this side ran again";
        if (!news) continue;
        EXPECT_TRUE(r.log.status.empty()) << r.log.status.back();
        if (at_end) {
            EXPECT_EQ(a, FrameAction::Quit);
            EXPECT_EQ(r.s.end, NetSession::End::at_end_frame);
            EXPECT_TRUE(r.s.ended_as_asked());
            continue;
        }
        EXPECT_EQ(a, FrameAction::Redirect);
        EXPECT_EQ(r.board.m.frame, 15u);
        // Nothing more from the peer: 10 s of listening from its last input.
        r.log.pump = [] { return true; };
        while (r.board.step(r.s) != FrameAction::Quit) {
        }
        EXPECT_EQ(r.log.status.back(), "Se perdió la conexión con el rival");
        EXPECT_GT(FakeClock::ms - news, 10000u);
        EXPECT_LE(FakeClock::ms - news, 10000u + FakeClock::scale);
    }
}

TEST(Engine, AfterALongSilentWaitTheByeStillFindsRoomAtThePeer) {
    // The peer is stopped: nothing is read from its socket while this side
    // waits 10 s, gives up and says BYE. What went out meanwhile must leave
    // room for the BYE in the peer's receive buffer (the system's default
    // size), or the peer, once resumed, waits another 10 s for nothing.
    const uint32_t scale = FakeClock::scale;
    FakeClock::scale = 8;
    Rig r;
    Raw peer;
    r.s.link = std::make_unique<NetLink>(FakeClock::clock());
    ASSERT_TRUE(r.s.link->open(0, nullptr));
    ASSERT_TRUE(r.s.link->set_peer("127.0.0.1", peer.s.local_port(), nullptr));
    FrameAction a = FrameAction::Redirect;
    while (a != FrameAction::Quit) a = r.board.step(r.s);
    FakeClock::scale = scale;
    ASSERT_EQ(r.log.status.back(), "Se perdió la conexión con el rival");
    r.s.stop();
    Packet p;
    int inputs = 0;
    bool bye = false;
    while (peer.s.recv_from(&p, sizeof p, nullptr) >= 0) {
        inputs += p.kind() == PacketType::kInputs;
        bye = bye || p.kind() == PacketType::kBye;
    }
    EXPECT_TRUE(bye) << inputs << " INPUTS datagrams were waiting";
}

TEST(Engine, EveryInputsDatagramHoldsTheNewestFrames) {
    // While one side waits, the peer can lack at most this many of our
    // newest frames besides the newest: twice the largest delay, twice the
    // largest max_rollback (14) and one. They go out whatever the peer's
    // acknowledgement says, so a datagram lost after an acknowledgement
    // that claimed too much (a forged one, say) is still made good.
    constexpr uint64_t kMayLack = 2 * NetSession::kMaxDelay + 2 * 14 + 1;
    constexpr uint64_t kNewest = 202;  // sampled by live frame 200 (delay 2)
    const struct {
        const char* what;
        uint32_t ack;
    } cases[] = {
        {"nothing acknowledged", 0},
        {"100 frames behind", uint32_t(kNewest - 100)},
        {"10 frames behind", uint32_t(kNewest - 10)},
        {"everything acknowledged", uint32_t(kNewest)},
        {"more than was ever sent", uint32_t(kNewest + 5000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig r;
        Raw peer;
        r.s.link = std::make_unique<NetLink>(FakeClock::clock());
        ASSERT_TRUE(r.s.link->open(0, nullptr));
        ASSERT_TRUE(r.s.link->set_peer("127.0.0.1", peer.s.local_port(), nullptr));
        r.log.poll = [](int, uint64_t f) { return uint32_t(0xFFFF0000 | f); };
        r.run_fed(200);
        ASSERT_EQ(r.s.last_local, kNewest - 1);
        r.inputs(r.s.remote_next, {kIdle}, c.ack);
        Packet p;
        while (peer.s.recv_from(&p, sizeof p, nullptr) >= 0) {
        }
        ASSERT_EQ(r.board.step(r.s), FrameAction::Redirect);
        int n = peer.recv(&p, sizeof p);
        ASSERT_EQ(p.kind(), PacketType::kInputs);
        ASSERT_EQ(n, 48 + 4 * int(p.count));
        EXPECT_EQ(p.first + p.count - 1u, kNewest);
        EXPECT_GE(int(p.count), int(kMayLack) + 1);
        for (int k = 0; k < p.count; ++k) EXPECT_EQ(p.word(k), 0xFFFF0000 | (p.first + uint32_t(k))) << k;
    }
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
    // Old frames, held already: a replay with the same words is nothing,
    // other words for them are reported (once) but never taken.
    r.inputs(next - 40, std::vector<uint32_t>(30, kIdle));
    EXPECT_EQ(r.s.conflict_frame, -1);
    r.inputs(next - 40, std::vector<uint32_t>(30, 0x12345678));
    EXPECT_EQ(r.s.conflict_frame, int64_t(next - 40));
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

// INPUTS from the peer's address that are not as a peer sends them: cut
// shorter than their count, longer than any datagram (what passed the
// 304th byte is lost), with no words or more than fit, of another magic or
// version. Each offers words for the frames this side waits for, an
// acknowledgement of everything it sent and a hash of a hashed frame; none
// of it is taken, over the socket or handed straight to the session. A
// good INPUTS sent after them over the socket is then taken, alone.
TEST(Engine, TruncatedOversizedAndForgedInputsAreNotTaken) {
    Rig r;
    r.s.link = std::make_unique<NetLink>(FakeClock::clock());
    ASSERT_TRUE(r.s.link->open(0, nullptr));
    UdpSocket peer;
    ASSERT_EQ(peer.open(0), UdpSocket::OpenResult::kOk);
    ASSERT_TRUE(r.s.link->set_peer("127.0.0.1", peer.local_port(), nullptr));
    const UdpAddr to{0x7F000001, r.s.local_port()};
    r.inputs(3, std::vector<uint32_t>(40, kIdle));
    r.run_to(30);
    const uint64_t next = r.s.remote_next;
    ASSERT_LT(next, r.s.last_local + 1 + NetSession::kResendTail) << "the offered frames are within reach";
    const uint64_t ack = r.s.peer_ack;
    ASSERT_LT(ack, r.s.last_local + 1);
    ASSERT_EQ(r.s.peer_hash.frame, -1);

    const struct {
        const char* what;
        int count;
        int len;
        const char* magic;
        uint8_t version;
    } cases[] = {
        {"a word short of its count", 64, 48 + 4 * 63, "ZV1N", 2},
        {"its only word cut short", 1, 51, "ZV1N", 2},
        {"a byte longer than any datagram", 64, 305, "ZV1N", 2},
        {"far longer than any datagram", 64, 400, "ZV1N", 2},
        {"no words", 0, 48, "ZV1N", 2},
        {"no words, but a full payload", 0, 304, "ZV1N", 2},
        {"one word more than fit", 65, 304, "ZV1N", 2},
        {"a count of 255", 255, 304, "ZV1N", 2},
        {"another magic", 1, 52, "ZV1X", 2},
        {"another version", 1, 52, "ZV1N", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Packet p(PacketType::kInputs);
        std::memcpy(p.magic, c.magic, 4);
        p.version = c.version;
        p.count = uint8_t(c.count);
        p.first = uint32_t(next);
        for (int k = 0; k < Packet::kMaxWords; ++k) p.set_word(k, 0x12345678);
        p.ack = uint32_t(r.s.last_local + 1);
        p.hash_frame = 0;
        p.hash = 1;
        uint8_t bytes[400] = {};
        std::memcpy(bytes, &p, sizeof p);
        r.s.feed_datagram(bytes, c.len);
        peer.send_to(to, bytes, c.len);
        EXPECT_EQ(r.s.remote_next, next);
        EXPECT_EQ(r.s.remote_max, next);
        EXPECT_EQ(r.s.peer_ack, ack);
        EXPECT_EQ(r.s.peer_hash.frame, -1);
    }

    Packet good(PacketType::kInputs);
    good.first = uint32_t(next);
    good.count = 1;
    good.set_word(0, 0xFFFF1234);
    good.ack = uint32_t(ack);
    good.hash_frame = -1;
    peer.send_to(to, &good, 52);
    // Read passes until it is in (it went after the others), for at most 10 s.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (r.s.remote_next == next && std::chrono::steady_clock::now() < deadline) {
        r.s.receive();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(r.s.remote_next, next + 1);
    EXPECT_EQ(r.s.remote_max, next + 1);
    EXPECT_EQ(r.s.slots[next & 511].remote, 0xFFFF1234u);
    EXPECT_EQ(r.s.conflict_frame, -1);
    EXPECT_EQ(r.s.peer_ack, ack);
    EXPECT_EQ(r.s.peer_hash.frame, -1);
}

// The status line and standard-error report of inputs that contradict
// the ones already held.
constexpr const char* kContradicted =
    "DESINCRONIZADO: llegaron del rival entradas distintas para un frame ya recibido";

int count_of(const std::vector<std::string>& lines, const std::string& line) {
    return int(std::count(lines.begin(), lines.end(), line));
}

TEST(Engine, ForgedSweepCannotWalkTheWindowAndTheHashCheckRunsOn) {
    // Datagrams from the peer's address whose first frames sweep 0 to
    // 40,000 in steps of 64, 64 forged words each, in the middle of a match.
    Rig r;
    r.log.poll = [](int, uint64_t f) { return uint32_t(0xFFFF0000 | f); };
    r.run_fed(300);
    const uint64_t held = r.s.remote_next;
    for (uint64_t first = 0; first <= 40000; first += 64)
        r.inputs(first, std::vector<uint32_t>(64, 0x12345678));
    // The window never passed what the peer could hold, and no slot of a
    // frame still in play was taken.
    EXPECT_LE(r.s.remote_next, r.s.last_local + 1 + NetSession::kResendTail);
    for (uint64_t f = r.s.verified; f <= r.s.last_local; ++f) {
        EXPECT_EQ(r.s.slots[f & 511].frame, f) << f;
        EXPECT_EQ(r.s.slots[f & 511].local, uint32_t(0xFFFF0000 | f)) << f;
    }
    // Forged words for frames already held were reported, once, and not
    // used (those for the frames still missing and within reach came
    // first: what the real peer then sends contradicts them).
    EXPECT_GE(r.s.conflict_frame, 0);
    EXPECT_GE(r.s.desync_frame, 0);
    EXPECT_EQ(count_of(r.log.status, kContradicted), 1);
    // The real peer goes on (its words now contradict the forged ones
    // that came first, which says nothing new); verification and hashing
    // go on to the end.
    r.run_fed(700);
    EXPECT_GE(r.s.verified, 690u);
    EXPECT_EQ(r.s.own_hash.frame, 660);
    EXPECT_EQ(count_of(r.log.status, kContradicted), 1);
    for (uint64_t f = 3; f < held; ++f) EXPECT_EQ(r.board.ran[f].p2, kIdle) << f;
}

TEST(Engine, InputsThatContradictHeldOnesAreReportedOnceAndNotUsed) {
    const struct {
        const char* what;
        uint64_t frame;
    } cases[] = {
        {"an idle start frame", 2},
        {"a frame run with it", 5},
        {"a frame received ahead of the first missing one", 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig r;
        r.inputs(3, std::vector<uint32_t>(8, kIdle));
        r.inputs(20, {0xFFFFFFFE});
        r.run_to(8);
        r.inputs(20, {0xFFFFFFFE});  // a resend of a held word is nothing
        r.inputs(3, std::vector<uint32_t>(8, kIdle));
        EXPECT_EQ(r.s.conflict_frame, -1);
        r.inputs(c.frame, {0x12345678});
        EXPECT_EQ(r.s.conflict_frame, int64_t(c.frame));
        EXPECT_EQ(r.s.desync_frame, int64_t(c.frame));
        r.inputs(c.frame, {0x0BADF00D});  // reported once only
        r.inputs(4, {0x0BADF00D});
        EXPECT_EQ(count_of(r.log.status, kContradicted), 1);
        EXPECT_EQ(r.s.slots[c.frame & 511].remote, c.frame == 20 ? 0xFFFFFFFEu : kIdle);
        r.inputs(11, std::vector<uint32_t>(9, kIdle));
        r.run_to(24);
        EXPECT_EQ(r.board.ran[20].p2, 0xFFFFFFFEu);
        EXPECT_EQ(r.board.ran[4].p2, kIdle);
    }
}

TEST(Engine, ForgedHashFramesCannotHoldOffTheComparison) {
    // After every real datagram a forged one names a hash frame far past
    // anything the peer can have hashed; the real mismatch is still seen.
    Rig r;
    r.run_fed(125);
    auto real_then_forged = [&](int64_t frame, uint64_t hash) {
        r.inputs(r.s.remote_next, {kIdle}, 0, frame, hash);
        r.inputs(r.s.remote_next, {kIdle}, 0, 60 * 1000000, 1);
    };
    real_then_forged(60, r.s.hash_ring[1].hash);
    r.run_to(126);
    EXPECT_EQ(r.s.last_match, 60u);
    real_then_forged(120, r.s.hash_ring[2].hash ^ 1);
    r.run_to(127);
    EXPECT_EQ(r.s.desync_frame, 120);
}

TEST(Engine, DesyncIsReportedOnceAndMatchesAreRecorded) {
    Rig r;
    r.run_fed(125);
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

TEST(Engine, OnlyAByeOfItsFixedLengthEndsTheMatch) {
    Rig r;
    r.inputs(3, std::vector<uint32_t>(64, kIdle));
    r.run_to(10);
    // A BYE is a header and nothing more; any other length, padded with
    // zeros or not, is not one and the match goes on.
    Packet bye(PacketType::kBye);
    for (int len : {47, 49, 50, 52, 100, 303, 304}) {
        for (uint8_t fill : {0x00, 0xA5}) {
            std::memset(bye.payload, fill, sizeof bye.payload);
            r.feed(bye, len);
            EXPECT_EQ(r.board.step(r.s), FrameAction::Redirect) << len << " bytes";
            EXPECT_FALSE(r.s.peer_left) << len << " bytes";
        }
    }
    EXPECT_TRUE(r.log.status.empty());
    std::memset(bye.payload, 0, sizeof bye.payload);
    const uint64_t held = r.s.remote_next;  // one past the peer's last word
    ASSERT_GT(held, r.board.m.frame + 10);
    r.feed(bye, 48);
    EXPECT_TRUE(r.s.peer_left);
    // The frames whose words the peer sent before it left are still
    // played; the match ends at the first one without.
    while (r.board.step(r.s) != FrameAction::Quit) ASSERT_LE(r.board.m.frame, held);
    EXPECT_EQ(r.board.m.frame, held);
    EXPECT_EQ(r.s.verified, held);
    EXPECT_EQ(r.s.rollbacks, 0u);
    ASSERT_FALSE(r.log.status.empty());
    EXPECT_EQ(r.log.status.back(), "El rival salió de la partida");
}

TEST(Engine, TheEndFrameWaitsForThePeersAcknowledgementAtMostTenSeconds) {
    // The peer's words are all in long before; at the end frame only its
    // acknowledgement of our newest input (22: frame 20 plus the delay)
    // is missing. It comes after 3 s, or never.
    for (bool acked : {true, false}) {
        SCOPED_TRACE(acked ? "acknowledged after 3 s" : "never acknowledged");
        Rig r;
        r.s.link = std::make_unique<NetLink>(FakeClock::clock());  // unopened: sends go nowhere
        r.s.end_frame = 20;
        r.s.picture_frame = 20;  // --screenshot of the end frame
        r.inputs(3, std::vector<uint32_t>(40, kIdle));
        r.run_to(20);
        FakeClock::ms += 60000;  // the last new input is old news by now
        const uint64_t t0 = FakeClock::ms;
        r.log.pump = [&] {
            if (acked && FakeClock::ms - t0 >= 3000) r.inputs(3, {kIdle}, 23);
            return true;
        };
        EXPECT_EQ(r.board.step(r.s), FrameAction::Quit);
        EXPECT_EQ(r.board.m.frame, 20u);  // not run
        // Its state and its picture, both final whether or not the wait ran out.
        ASSERT_NE(r.s.final_snapshot(20), nullptr);
        EXPECT_NE(r.s.final_picture(20), nullptr);
        EXPECT_EQ(r.s.ended_at, 20u);
        EXPECT_EQ(r.s.ended_as_asked(), acked) << "a peer that never confirmed the end was lost";
        EXPECT_EQ(r.s.end, acked ? NetSession::End::at_end_frame : NetSession::End::silent);
        if (acked) {
            EXPECT_EQ(r.s.next_live, 21u);
            EXPECT_LT(FakeClock::ms - t0, 3000u + 2 * FakeClock::scale);
            EXPECT_TRUE(r.log.status.empty());
        } else {
            EXPECT_GT(FakeClock::ms - t0, 10000u);
            EXPECT_LE(FakeClock::ms - t0, 10000u + FakeClock::scale);
            ASSERT_FALSE(r.log.status.empty());
            EXPECT_EQ(r.log.status.back(), "Se perdió la conexión con el rival");
        }
    }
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
    // Read passes until the BYE is in, each after a wait that doubles up
    // to 100 ms, for at most 10 s: fewer passes than the 150 datagrams of
    // junk ahead of it, so a pass that stopped at junk would never reach it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int passes = 0;
    for (auto wait = std::chrono::milliseconds(1);
         !s.peer_left && std::chrono::steady_clock::now() < deadline;
         wait = std::min(2 * wait, std::chrono::milliseconds(100))) {
        std::this_thread::sleep_for(wait);
        s.receive();
        ++passes;
    }
    EXPECT_TRUE(s.peer_left) << passes << " read passes";
}

}  // namespace
