// The session's UDP link: peer filter, artificial loss and latency.
#include "net/net_link.h"

#include <cstdio>
#include <cstring>

#include "gamedata/messages.h"
#include "gamedata/set_err.h"

// Carries datagrams between the session and a single peer over a non-blocking UDP socket. A peer
// comes either from set_peer or from the first acceptable HELLO that recv reads; until then send
// drops everything. Outgoing packets pass the loss draw first, then go straight out or wait in a
// queue. No timer drains that queue: datagrams leave only when flush runs, directly or from recv
// or a lagged send, so the owner must keep calling.
bool NetLink::open(int32_t port, std::string* err) {
    switch (sock_.open(uint16_t(port))) {
        case UdpSocket::OpenResult::kOk:
            return true;
        case UdpSocket::OpenResult::kStartupFailed:
            set_err(err, "WSAStartup falló");
            return false;
        case UdpSocket::OpenResult::kCreateFailed:
            set_err(err, tr(S{163} /* could not create the UD… */));
            return false;
        case UdpSocket::OpenResult::kBindFailed:
            set_err(err, fmt(S{164} /* could not use UDP port… */, std::to_string(port)));
            return false;
    }
    return false;
}

bool NetLink::set_peer(const std::string& host, int32_t port, std::string* err) {
    UdpAddr a;
    // The range is checked before the cast, which would turn 65536 into port 0.
    if (port < 0 || port > 65535 || !UdpSocket::resolve(host, uint16_t(port), &a)) {
        set_err(err, fmt(S{165} /* could not resolve %s */, host));
        return false;
    }
    peer_ = a;
    has_peer_ = true;
    return true;
}

// The state advances only when loss is on, so a given seed repeats the same drops. From 12345 the
// first state is 87628868; shifted and reduced it gives 0, so the first send is lost at any
// positive percentage.
bool NetLink::loss_step(uint32_t& state, int32_t loss_pct) {
    if (loss_pct <= 0) return false;
    state = state * 1664525u + 1013904223u;
    return int32_t((state >> 8) % 100) < loss_pct;
}

void NetLink::send(const Packet& p, int len) {
    if (!has_peer_ || len < 0 || len > Packet::kMaxBytes) return;
    if (loss_step(loss_state_, loss_pct)) return;
    if (lag_ms > 0) {
        const auto* b = reinterpret_cast<const uint8_t*>(&p);
        // The bytes are copied because the caller's packet may be gone by the time they are due.
        queue_.push_back({clock_.now_ms() + uint64_t(lag_ms), peer_, std::vector<uint8_t>(b, b + len)});
        flush();
        return;
    }
    sock_.send_to(peer_, &p, len);
}

void NetLink::refuse_stranger(const Packet& p) {
    sock_.send_to(stranger_, &p, Packet::kHeaderBytes);
}

void NetLink::flush() {
    if (queue_.empty()) return;
    uint64_t now = clock_.now_ms();
    while (!queue_.empty() && queue_.front().due_ms <= now) {
        const Delayed& d = queue_.front();
        sock_.send_to(d.to, d.bytes.data(), int(d.bytes.size()));
        queue_.pop_front();
    }
}

int NetLink::recv(Packet& out) {
    flush();
    // Callers reuse the packet, so a short datagram must not leave the previous one's fields
    // behind it.
    std::memset(static_cast<void*>(&out), 0, sizeof out);
    UdpAddr from;
    int n = sock_.recv_from(&out, Packet::kMaxBytes, &from);
    if (n == UdpSocket::kWouldBlock) return kNone;
    // Short, oversized (its bytes were not kept) or from a stranger.
    if (n < Packet::kHeaderBytes || n > Packet::kMaxBytes) return kDiscarded;
    if (has_peer_) {
        if (from == peer_) return n;
        if (n != Packet::kHeaderBytes || !out.ours() || out.kind() != PacketType::kHello) return kDiscarded;
        stranger_ = from;
        return kStranger;
    }
    // Only a HELLO of our protocol (exactly a header long) may make its
    // sender the peer.
    if (n != Packet::kHeaderBytes || !out.ours() || out.kind() != PacketType::kHello) return kDiscarded;
    peer_ = from;
    has_peer_ = true;
    return n;
}

std::string NetLink::peer_str() const {
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u:%u", peer_.ip >> 24, (peer_.ip >> 16) & 0xFF,
                  (peer_.ip >> 8) & 0xFF, peer_.ip & 0xFF, unsigned(peer_.port));
    return text;
}
