// The handshake against a scripted Python peer on 127.0.0.1 in each role,
// with its failures; the time-outs run on a driven clock.
#include <gtest/gtest.h>

#include <memory>

#include "board/content_hash.h"
#include "gamedata/messages.h"
#include "tests/net/net_fixture.h"

namespace {

using nettest::Child;
using nettest::FakeClock;
using nettest::HookLog;
using nettest::script;

constexpr uint64_t kBuild = 0x5EEDF00DCAFE1234ull;
const std::vector<uint8_t> kHostZone = [] {
    std::vector<uint8_t> z(operator_blob_bytes());
    for (size_t i = 0; i < z.size(); ++i) z[i] = uint8_t(i * 13 + 5);
    return z;
}();

// The handshake's loop pumps once a turn. A wait that no time-out ends (a
// listening clock that stopped) fails the test with one line instead of
// running into the suite's limit: on the driven clock once kMaxFakeMs have
// gone by on it (more than twice the longest time-out these tests wait
// for), on the real clock after kMaxTurns turns (each sleeps the loop's
// 5 ms step, so not before the session's own 120 s would have ended it).
constexpr uint64_t kMaxFakeMs = 600 * 1000;
constexpr uint64_t kMaxTurns = 30000;

void bound_wait(HookLog& log, bool fake_clock) {
    uint64_t turns = 0;
    const uint64_t from = FakeClock::ms;
    log.pump = [inner = log.pump, turns, from, fake_clock]() mutable {
        ++turns;
        if (fake_clock ? FakeClock::ms - from > kMaxFakeMs : turns > kMaxTurns) {
            ADD_FAILURE() << "the handshake still waits after " << turns << " turns ("
                          << (fake_clock ? FakeClock::ms - from : 0)
                          << " ms on the driven clock): the time-out that should end it never came";
            return false;
        }
        return inner();
    };
}

struct Outcome {
    bool ok = false;
    std::string err;
    int peer_code = -1;
    uint32_t dsw = 0;
    std::vector<uint8_t> blob;
    NetConfig cfg;
    std::vector<std::string> status;
};

class Handshake : public ::testing::Test {
  protected:
    void SetUp() override { set_language(Lang::en); }
    void TearDown() override { set_language(Lang::es); }

    // This side hosts; the Python guest starts once the port is bound.
    Outcome host_against(const std::string& scenario, bool fake_clock = false) {
        NetSession s;
        if (fake_clock) s.clock = FakeClock::clock();
        HookLog log;
        std::unique_ptr<Child> peer;
        log.pump = [&] {
            if (!peer) {
                peer = std::make_unique<Child>(script("peer.py") + " " + scenario + " " +
                                               std::to_string(s.local_port()) + " " + std::to_string(kBuild));
                // On the driven clock, no time passes until the guest's
                // first HELLO is on its way, however slowly Python starts.
                if (fake_clock) {
                    EXPECT_EQ(peer->line(), "SENT");
                }
            }
            return true;
        };
        bound_wait(log, fake_clock);
        NetConfig cfg;
        cfg.port = 0;
        cfg.delay = 4;
        Outcome o;
        o.dsw = 0xFFFFC1C3;
        o.blob = kHostZone;
        o.ok = s.start(cfg, kBuild, &o.dsw, &o.blob, log.hooks(), &o.err);
        s.stop();
        if (peer) o.peer_code = peer->finish();
        o.status = log.status;
        return o;
    }

    // This side joins the Python host.
    Outcome join(const std::string& scenario, bool fake_clock = false) {
        Child peer(script("peer.py") + " " + scenario + " 0 " + std::to_string(kBuild));
        int port = std::atoi(peer.line().c_str());
        EXPECT_GT(port, 0);
        NetSession s;
        if (fake_clock) s.clock = FakeClock::clock();
        HookLog log;
        // On the driven clock, the second pass (the first has sent the
        // HELLO) waits until the peer has answered it, so the peer's speed
        // never decides which time-out comes first.
        int passes = 0;
        if (fake_clock)
            log.pump = [&] {
                if (++passes == 2) {
                    EXPECT_EQ(peer.line(), "SENT");
                }
                return true;
            };
        bound_wait(log, fake_clock);
        NetConfig cfg;
        cfg.host = false;
        cfg.peer = "127.0.0.1";
        cfg.port = port;
        cfg.timeout_s = 3600;  // only the transfer's own time-out may end these
        Outcome o;
        o.blob.assign(operator_blob_bytes(), 0xAA);
        o.ok = s.start(cfg, kBuild, &o.dsw, &o.blob, log.hooks(), &o.err);
        o.cfg = s.cfg;
        s.stop();
        o.peer_code = peer.finish();
        o.status = log.status;
        return o;
    }
};

TEST_F(Handshake, HostSendsItsDipDelayAndZone) {
    Outcome o = host_against("guest_ok");
    EXPECT_TRUE(o.ok) << o.err;
    EXPECT_EQ(o.peer_code, 0);
    ASSERT_EQ(o.status.size(), 2u);
    EXPECT_EQ(o.status[0].rfind("Esperando al rival en el puerto UDP ", 0), 0u);
    EXPECT_EQ(o.status[1].rfind("Conectado con 127.0.0.1:", 0), 0u);
    EXPECT_NE(o.status[1].find("(retardo 4 frames)"), std::string::npos);
}

TEST_F(Handshake, HostFinishesAtTheFirstInputsWhenEveryAckIsLost) {
    Outcome o = host_against("guest_noack");
    EXPECT_TRUE(o.ok) << o.err;
    EXPECT_EQ(o.peer_code, 0);
}

TEST_F(Handshake, HostRefusesAnotherBuildAndWaitsOn) {
    // Two HELLOs of another build get their REJECTs (the peer checks);
    // the host says so once and still takes the real guest that follows
    // from another port.
    const std::string told = "Un jugador con otra versión del exe o del juego intentó unirse";
    Outcome o = host_against("guest_after_stranger");
    EXPECT_TRUE(o.ok) << o.err;
    EXPECT_EQ(o.peer_code, 0);
    ASSERT_EQ(o.status.size(), 3u);
    EXPECT_EQ(o.status[1].rfind(told, 0), 0u) << o.status[1];
    EXPECT_NE(o.status[1].find("esperando al rival en el puerto UDP "), std::string::npos);
    EXPECT_EQ(o.status[2].rfind("Conectado con 127.0.0.1:", 0), 0u);

    // With nobody else coming, only its own time-out ends the wait, and
    // it names the player of another build rather than nobody.
    o = host_against("guest_badbuild", true);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.err, tr(S{170}));
    EXPECT_EQ(o.peer_code, 0);
    ASSERT_EQ(o.status.size(), 2u);
    EXPECT_EQ(o.status[1].rfind(told, 0), 0u);
}

TEST_F(Handshake, GuestAdoptsTheHostsDipDelayAndZone) {
    Outcome o = join("host_ok");
    ASSERT_TRUE(o.ok) << o.err;
    EXPECT_EQ(o.peer_code, 0);
    EXPECT_EQ(o.dsw, 0x12345678u);
    EXPECT_EQ(o.cfg.delay, 3);
    EXPECT_EQ(o.blob, kHostZone);
    ASSERT_EQ(o.status.size(), 2u);
    EXPECT_EQ(o.status[0].rfind("Conectando con 127.0.0.1:", 0), 0u);
    EXPECT_NE(o.status[1].find("(retardo 3 frames)"), std::string::npos);
}

TEST_F(Handshake, GuestFailures) {
    const struct {
        const char* scenario;
        std::string err;
    } cases[] = {
        {"host_reject", tr(S{172})},
        {"host_full", "el anfitrión ya está en una partida con otro rival (partida completa)"},
        {"host_badsize", tr(S{171})},
        {"host_hugesize", tr(S{171})},
        {"host_baddelay", "el anfitrión pidió un retardo de entrada no válido (9)"},
        {"host_damaged", tr(S{173})},
    };
    for (const auto& c : cases) {
        Outcome o = join(c.scenario);
        EXPECT_FALSE(o.ok) << c.scenario;
        EXPECT_EQ(o.err, c.err) << c.scenario;
        EXPECT_EQ(o.peer_code, 0) << c.scenario;
    }
}

TEST_F(Handshake, TimeOuts) {
    // The host's transfer: a HELLO, then silence.
    Outcome o = host_against("guest_silent", true);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.err, tr(S{168}));
    // The guest's transfer: a WELCOME, then no data.
    o = join("host_nodata", true);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.err, tr(S{169}));

    // Nobody at all, on either side, after timeout_s.
    for (bool host : {true, false}) {
        NetSession s;
        s.clock = FakeClock::clock();
        HookLog log;
        bound_wait(log, true);
        UdpSocket silent;  // a bound port that never answers
        ASSERT_EQ(silent.open(0), UdpSocket::OpenResult::kOk);
        NetConfig cfg;
        cfg.host = host;
        cfg.port = host ? 0 : silent.local_port();
        cfg.peer = "127.0.0.1";
        cfg.timeout_s = 2;
        uint32_t dsw = 0;
        std::vector<uint8_t> blob(operator_blob_bytes());
        std::string err;
        uint64_t t0 = FakeClock::ms;
        EXPECT_FALSE(s.start(cfg, kBuild, &dsw, &blob, log.hooks(), &err));
        EXPECT_EQ(err, tr(S{167}));
        EXPECT_GT(FakeClock::ms - t0, 2000u);
        EXPECT_LT(FakeClock::ms - t0, 2000u + 50 * 5 * 2);
    }
}

TEST_F(Handshake, TimeTheHostWasStoppedIsNotTheGuestsSilence) {
    // The guest (a socket of the test's) has its WELCOME; then the host's
    // process is stopped for 15 s, and 300 ms after it runs again the
    // guest confirms the zone. The transfer's 10 s count the time the host
    // listened, so the handshake ends well.
    NetSession s;
    s.clock = FakeClock::clock();
    HookLog log;
    nettest::Raw guest;
    bool hello = false, welcomed = false;
    uint64_t resumed = 0;
    log.pump = [&] {
        usleep(1000);  // real time for the loopback, which the driven clock does not give
        if (!hello) {
            Packet h(PacketType::kHello);
            h.build_id = kBuild;
            guest.send(s.local_port(), &h, Packet::kHeaderBytes);
            hello = true;
            return true;
        }
        Packet in;
        while (!welcomed && guest.s.recv_from(&in, sizeof in, nullptr) >= 0)
            welcomed = in.kind() == PacketType::kWelcome;
        if (welcomed && !resumed) {
            FakeClock::ms += 15000;
            resumed = FakeClock::ms;
        } else if (resumed && FakeClock::ms - resumed >= 300) {
            Packet ack(PacketType::kDataAck);
            guest.send(s.local_port(), &ack, Packet::kHeaderBytes);  // every pass, as a lossy link needs
        }
        return true;
    };
    bound_wait(log, true);
    NetConfig cfg;
    cfg.port = 0;
    uint32_t dsw = 0;
    std::vector<uint8_t> blob = kHostZone;
    std::string err;
    EXPECT_TRUE(s.start(cfg, kBuild, &dsw, &blob, log.hooks(), &err)) << err;
    EXPECT_NE(resumed, 0u);
    s.stop();
}

TEST_F(Handshake, PumpFalseCancelsAndTheLocalTestNeedsNoLink) {
    NetSession s;
    HookLog log;
    log.pump = [] { return false; };
    NetConfig cfg;
    cfg.port = 0;
    uint32_t dsw = 0;
    std::vector<uint8_t> blob(operator_blob_bytes());
    std::string err;
    EXPECT_FALSE(s.start(cfg, kBuild, &dsw, &blob, log.hooks(), &err));
    EXPECT_EQ(err, tr(S{166}));

    NetSession local;
    cfg.local_test = true;
    EXPECT_TRUE(local.start(cfg, 0, &dsw, &blob, log.hooks(), &err));
    EXPECT_FALSE(local.link);
    local.stop();
    local.stop();
}

}  // namespace
