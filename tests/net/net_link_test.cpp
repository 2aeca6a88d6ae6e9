// Datagram layout (against Python's struct), the loss generator (against a
// Python copy of it) and the UDP link's peer filter, size checks, latency
// and error texts, over real sockets on 127.0.0.1.
#include "net/net_link.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "gamedata/messages.h"
#include "tests/common/test_files.h"
#include "tests/net/net_fixture.h"

namespace {

using nettest::Child;
using nettest::FakeClock;
using nettest::Raw;
using nettest::script;

std::string hex(const void* p, int n) {
    std::string s;
    char b[3];
    for (int i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", static_cast<const uint8_t*>(p)[i]);
        s += b;
    }
    return s;
}

// The link's next result, waiting a little for a datagram to arrive.
int link_recv(NetLink& l, Packet& p) {
    for (int i = 0; i < 200; ++i) {
        int n = l.recv(p);
        if (n != NetLink::kNone) return n;
        usleep(1000);
    }
    return NetLink::kNone;
}

TEST(Datagram, EveryTypeMatchesPythonStruct) {
    struct Row {
        PacketType type;
        uint8_t count;
        uint64_t build;
        uint32_t dsw;
        int32_t delay;
        uint32_t first, ack;
        int64_t hash_frame;
        uint64_t hash;
        int payload;  // bytes
    };
    const Row rows[] = {
        {PacketType::kHello, 0, 0x0123456789ABCDEFull, 0, 0, 0, 0, 0, 0, 0},
        {PacketType::kWelcome, 0, 0xFEDCBA9876543210ull, 0xFFFFC1C3, 8, 0, 0, 8704, 0xCBF29CE484222325ull, 0},
        {PacketType::kInputs, 1, 0, 0, 0, 0, 0, -1, 0, 4},
        {PacketType::kInputs, 64, 0, 0, 0, 0xFFFFFFC1, 0xFFFFFFFF, 600, 0x8000000000000001ull, 256},
        {PacketType::kBye, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {PacketType::kReject, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {PacketType::kData, 0, 0, 0, 0, 8448, 8704, 0, 0, 256},
        {PacketType::kData, 0, 0, 0, 0, 256, 300, 0, 0, 44},
        {PacketType::kDataAck, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    std::ostringstream table;
    for (const Row& r : rows) {
        Packet p(r.type);
        p.count = r.count;
        p.build_id = r.build;
        p.dsw = r.dsw;
        p.delay = r.delay;
        p.first = r.first;
        p.ack = r.ack;
        p.hash_frame = r.hash_frame;
        p.hash = r.hash;
        for (int i = 0; i < r.payload; ++i) p.payload[i] = uint8_t(i * 7 + int(r.type));
        table << int(r.type) << ' ' << int(r.count) << ' ' << r.build << ' ' << r.dsw << ' ' << r.delay << ' '
              << r.first << ' ' << r.ack << ' ' << r.hash_frame << ' ' << r.hash << ' ' << r.payload << " | "
              << hex(&p, Packet::kHeaderBytes + r.payload) << '\n';
    }
    std::string in = (test_files::temp_root() / "zv1n_layout.txt").string();
    FILE* f = std::fopen(in.c_str(), "w");
    ASSERT_TRUE(f);
    std::fputs(table.str().c_str(), f);
    std::fclose(f);
    Child py(script("layout_check.py") + " < " + in);
    EXPECT_EQ(py.line(), "rows 9 bad 0");
    EXPECT_EQ(py.finish(), 0);
}

TEST(Datagram, LossGeneratorMatchesPythonAndTheSendPath) {
    Child py(script("loss_check.py") + " 1 5 37 99 100");
    for (int pct : {1, 5, 37, 99, 100}) {
        uint32_t state = 12345;
        std::string mine;
        for (int i = 0; i < 2000; ++i) mine += NetLink::loss_step(state, pct) ? '1' : '0';
        EXPECT_EQ(mine, py.line()) << pct << " %";
    }
    EXPECT_EQ(py.finish(), 0);

    // What really leaves the socket with 30 % loss: exactly the sends the
    // generator keeps, in order.
    Raw peer;
    NetLink link(NetClock::system());
    ASSERT_TRUE(link.open(0, nullptr));
    ASSERT_TRUE(link.set_peer("127.0.0.1", peer.s.local_port(), nullptr));
    link.loss_pct = 30;
    uint32_t state = 12345;
    std::vector<uint32_t> kept;
    for (uint32_t i = 0; i < 100; ++i) {
        Packet p(PacketType::kInputs);
        p.first = i;
        link.send(p, 52);
        if (!NetLink::loss_step(state, 30)) kept.push_back(i);
    }
    std::vector<uint32_t> got;
    Packet p;
    while (peer.recv(&p, sizeof p) == 52) got.push_back(p.first);
    EXPECT_EQ(got, kept);
}

TEST(Link, PeerFilterAndSizes) {
    NetLink host(NetClock::system());
    ASSERT_TRUE(host.open(0, nullptr));
    const uint16_t port = host.local_port();
    Raw a, b;
    Packet p;
    uint8_t junk[400] = {};
    std::memcpy(junk, "ZV1N", 4);
    junk[5] = 2;

    // No peer yet: short, foreign, non-HELLO and oversized datagrams are
    // discarded and their senders do not become the peer.
    a.send(port, junk, 47);
    EXPECT_EQ(link_recv(host, p), NetLink::kDiscarded);
    Packet foreign(PacketType::kHello);
    std::memcpy(foreign.magic, "ZV2N", 4);
    a.send(port, &foreign, 48);
    EXPECT_EQ(link_recv(host, p), NetLink::kDiscarded);
    Packet inputs(PacketType::kInputs);
    inputs.count = 1;
    a.send(port, &inputs, 52);
    EXPECT_EQ(link_recv(host, p), NetLink::kDiscarded);
    junk[4] = uint8_t(PacketType::kHello);
    a.send(port, junk, 305);  // too long: discarded whole, never cut to 304
    EXPECT_EQ(link_recv(host, p), NetLink::kDiscarded);
    a.send(port, junk, 60);  // a HELLO must be exactly a header long
    EXPECT_EQ(link_recv(host, p), NetLink::kDiscarded);
    EXPECT_FALSE(host.has_peer());

    // The first HELLO's sender becomes the peer; others are then discarded,
    // a HELLO of anyone else told apart so that its sender can be refused.
    Packet hello(PacketType::kHello);
    b.send(port, &hello, 48);
    EXPECT_EQ(link_recv(host, p), 48);
    EXPECT_EQ(host.peer_str(), "127.0.0.1:" + std::to_string(b.s.local_port()));
    a.send(port, &hello, 48);
    EXPECT_EQ(link_recv(host, p), NetLink::kStranger);
    a.send(port, &inputs, 52);
    EXPECT_EQ(link_recv(host, p), NetLink::kDiscarded);
    host.refuse_stranger(Packet(PacketType::kReject));
    Packet got;
    EXPECT_EQ(a.recv(&got, sizeof got), 48);
    EXPECT_EQ(got.kind(), PacketType::kReject);
    EXPECT_EQ(host.peer_str(), "127.0.0.1:" + std::to_string(b.s.local_port()));
    b.send(port, &inputs, 52);
    EXPECT_EQ(link_recv(host, p), 52);
    EXPECT_EQ(p.kind(), PacketType::kInputs);
    EXPECT_EQ(host.recv(p), NetLink::kNone);
}

TEST(Link, LatencyHoldsEachDatagramItsTime) {
    Raw peer;
    FakeClock::ms = 5000;
    NetLink link(FakeClock::clock());
    ASSERT_TRUE(link.open(0, nullptr));
    ASSERT_TRUE(link.set_peer("127.0.0.1", peer.s.local_port(), nullptr));
    link.lag_ms = 100;
    Packet p(PacketType::kBye);
    link.send(p, 48);
    FakeClock::ms += 99;
    link.flush();
    Packet got;
    EXPECT_EQ(peer.s.recv_from(&got, sizeof got, nullptr), UdpSocket::kWouldBlock);
    usleep(20000);
    EXPECT_EQ(peer.s.recv_from(&got, sizeof got, nullptr), UdpSocket::kWouldBlock);
    FakeClock::ms += 1;
    Packet in;
    link.recv(in);  // a receive flushes first
    EXPECT_EQ(peer.recv(&got, sizeof got), 48);

    // A datagram still held goes to the peer it was sent to, even when the
    // link has another peer by then (a host's REJECT to a refused player).
    Raw next;
    link.send(p, 48);
    link.forget_peer();
    EXPECT_FALSE(link.has_peer());
    ASSERT_TRUE(link.set_peer("127.0.0.1", next.s.local_port(), nullptr));
    FakeClock::ms += 100;
    link.flush();
    EXPECT_EQ(peer.recv(&got, sizeof got), 48);
    EXPECT_EQ(next.s.recv_from(&got, sizeof got, nullptr), UdpSocket::kWouldBlock);
}

TEST(Link, TextsOfPeerAndFailures) {
    set_language(Lang::en);
    NetLink link(NetClock::system());
    std::string err;
    ASSERT_TRUE(link.set_peer("10.0.0.2", 9000, &err));
    EXPECT_EQ(link.peer_str(), "10.0.0.2:9000");
    EXPECT_FALSE(link.set_peer("no-such-host.invalid", 9000, &err));
    EXPECT_EQ(err, "could not resolve no-such-host.invalid");

    NetLink first(NetClock::system()), second(NetClock::system());
    ASSERT_TRUE(first.open(0, nullptr));
    EXPECT_FALSE(second.open(first.local_port(), &err));
    EXPECT_EQ(err, "could not use UDP port " + std::to_string(first.local_port()));
    set_language(Lang::es);
}

}  // namespace
