// The UDP link of one session: a non-blocking socket, one peer, and the
// artificial latency and loss used by tests. Owned by a NetSession.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "net/net_clock.h"
#include "net/packet.h"
#include "net/udp_socket.h"

class NetLink {
  public:
    // recv results besides a length (48..304).
    static constexpr int kNone = -1;       // nothing more waiting: stop reading
    static constexpr int kDiscarded = -2;  // one datagram thrown away: read on
    // A HELLO of our protocol from someone other than the peer, once the
    // peer is set: the caller may refuse its sender (refuse_stranger), who
    // is never taken as the peer. Read on.
    static constexpr int kStranger = -3;

    int32_t lag_ms = 0;    // added to every send; <= 0 sends at once
    int32_t loss_pct = 0;  // percent of sends dropped; <= 0 drops none

    explicit NetLink(NetClock clock) : clock_(clock) {}
    NetLink(const NetLink&) = delete;
    NetLink& operator=(const NetLink&) = delete;

    // Binds `port` (0: the system chooses) on all IPv4 addresses.
    bool open(int32_t port, std::string* err);
    bool set_peer(const std::string& host, int32_t port, std::string* err);
    bool has_peer() const { return has_peer_; }
    // Drops the peer (a host that refused whoever spoke first waits for
    // the next HELLO). Datagrams already queued still go where they were
    // meant to.
    void forget_peer() { has_peer_ = false; }
    uint16_t local_port() const { return sock_.local_port(); }

    void send(const Packet& p, int len);
    // Sends a header-only datagram at once to the sender of the last
    // kStranger (no artificial lag or loss: it is not part of the match).
    void refuse_stranger(const Packet& p);
    // One datagram into `out`: its length, kDiscarded, kStranger or kNone.
    // Before a peer is set only a HELLO of our protocol is taken, and its
    // sender becomes the peer.
    int recv(Packet& out);
    void flush();
    // "a.b.c.d:port" of the peer.
    std::string peer_str() const;

    // The loss generator's next decision (seeded 12,345): true = drop.
    static bool loss_step(uint32_t& state, int32_t loss_pct);

  private:
    struct Delayed {
        uint64_t due_ms;
        UdpAddr to;
        std::vector<uint8_t> bytes;
    };
    NetClock clock_;
    UdpSocket sock_;
    UdpAddr peer_;
    bool has_peer_ = false;
    UdpAddr stranger_;  // the sender of the last kStranger
    std::deque<Delayed> queue_;
    uint32_t loss_state_ = 12345;
};
