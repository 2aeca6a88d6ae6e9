// Session start: the link, the handshake (build check, DIP word, input
// delay and the host's operator zone), and the end of a session.
#include <algorithm>
#include <cstdio>

#include "board/content_hash.h"
#include "gamedata/messages.h"
#include "gamedata/set_err.h"
#include "net/net_session.h"

namespace {

constexpr uint64_t kTransferTimeoutMs = 10000;
constexpr uint64_t kHelloEveryMs = 200;
constexpr uint64_t kZoneEveryMs = 100;
constexpr uint32_t kStepMs = 5;
// A guest asks every 200 ms: each one that finds the match full is answered.
constexpr uint64_t kRefuseEveryMs = 20;
constexpr size_t kChunk = Packet::kPayloadBytes;
// Reads per pass: a flood of junk cannot keep a pass from ending.
constexpr int kMaxReadsPerPass = 4096;

}  // namespace

NetSession::~NetSession() {
    stop();
}

void NetSession::say(const char* text) {
    if (hooks.status) hooks.status(text);
    std::fprintf(stderr, "[net] %s\n", text);
}

void NetSession::send_packet(const Packet& p, int len) {
    if (link) link->send(p, len);
}

void NetSession::send_simple(PacketType t) {
    send_packet(Packet(t), Packet::kHeaderBytes);
}

void NetSession::refuse_stranger() {
    if (!cfg.host || !link) return;
    const uint64_t t = now();
    if (refused_ && t - last_refusal_ms_ < kRefuseEveryMs) return;
    refused_ = true;
    last_refusal_ms_ = t;
    Packet r(PacketType::kReject);
    r.dsw = uint32_t(RejectReason::kMatchFull);
    link->refuse_stranger(r);
}

void NetSession::begin_handshake(uint64_t build_id, uint32_t* dsw, std::vector<uint8_t>* blob) {
    hs_ = Handshake{};
    hs_.phase = Phase::waiting;
    hs_.build_id = build_id;
    hs_.dsw = dsw;
    hs_.blob = blob;
    hs_.zone_bytes = blob ? blob->size() : 0;
}

void NetSession::begin_match() {
    hs_.phase = Phase::idle;
    last_recv_ms = now();
    connected_ = true;
}

bool NetSession::start(const NetConfig& c, uint64_t build_id, uint32_t* dsw, std::vector<uint8_t>* blob,
                       NetHooks h, std::string* err) {
    cfg = c;
    hooks = std::move(h);
    if (cfg.local_test) {
        begin_match();
        return true;
    }
    link = std::make_unique<NetLink>(clock);
    link->lag_ms = cfg.lag_ms;
    link->loss_pct = cfg.loss_pct;
    if (!link->open(cfg.host ? cfg.port : 0, err)) return false;
    char text[160];
    if (cfg.host) {
        // The bound port: the one asked for, or the system's choice for 0.
        std::snprintf(text, sizeof text, "Esperando al rival en el puerto UDP %d...",
                      int(link->local_port()));
    } else {
        if (!link->set_peer(cfg.peer, cfg.port, err)) return false;
        std::snprintf(text, sizeof text, "Conectando con %s:%d...", cfg.peer.c_str(), int(cfg.port));
    }
    say(text);

    begin_handshake(build_id, dsw, blob);
    // The time-outs count the time spent listening (listen_ms), the resends
    // the clock's.
    listen_tick();
    const uint64_t t0 = listen_ms;
    for (;;) {
        if (!hooks.pump()) {
            set_err(err, tr(S{166} /* cancelled */));
            return false;
        }
        listen_tick();
        uint64_t t = now();
        if (hs_.phase == Phase::waiting && listen_ms - t0 > uint64_t(std::max(cfg.timeout_s, 0)) * 1000) {
            // Someone did answer, with another build: that is what the
            // player needs to hear, not that nobody came.
            set_err(err, tr(hs_.stranger_told ? S{170} /* the opponent uses anoth… */
                                              : S{167} /* nobody answered (timed… */));
            return false;
        }
        if (hs_.phase == Phase::transfer && listen_ms - hs_.phase2_ms > kTransferTimeoutMs) {
            set_err(
                err,
                tr(cfg.host ? S{168} /* the guest did not confi… */ : S{169} /* the host's data did not… */));
            return false;
        }
        if (!cfg.host && hs_.phase == Phase::waiting &&
            (!hs_.hello_sent || t - hs_.last_hello_ms > kHelloEveryMs)) {
            Packet p(PacketType::kHello);
            p.build_id = build_id;
            send_packet(p, Packet::kHeaderBytes);
            hs_.hello_sent = true;
            hs_.last_hello_ms = t;
        }
        if (cfg.host && hs_.phase == Phase::transfer &&
            (!hs_.transfer_sent || t - hs_.last_transfer_ms > kZoneEveryMs)) {
            send_zone();
            hs_.transfer_sent = true;
            hs_.last_transfer_ms = t;
        }
        Packet in;
        for (int reads = 0; reads < kMaxReadsPerPass && hs_.err.empty(); ++reads) {
            int n = link->recv(in);
            if (n == NetLink::kNone) break;
            if (n == NetLink::kStranger) refuse_stranger();
            if (n > 0) handshake_datagram(in, n);
        }
        if (!hs_.err.empty()) {
            set_err(err, hs_.err);
            return false;
        }
        if (!cfg.host && hs_.phase == Phase::transfer && hs_.chunks_left == 0) {
            if (fnv1a64(*blob) != hs_.zone_hash) {
                set_err(err, tr(S{173} /* the host's disk data ar… */));
                return false;
            }
            for (int i = 0; i < 3; ++i) send_simple(PacketType::kDataAck);
            hs_.done = true;
        }
        if (hs_.done) break;
        wait_ms(kStepMs);
    }
    begin_match();
    std::snprintf(text, sizeof text, "Conectado con %s (retardo %d frames)", link->peer_str().c_str(),
                  int(cfg.delay));
    say(text);
    return true;
}

void NetSession::send_zone() {
    if (!hs_.blob) return;
    const std::vector<uint8_t>& z = *hs_.blob;
    for (size_t off = 0; off < z.size(); off += kChunk) {
        Packet p(PacketType::kData);
        size_t n = std::min(kChunk, z.size() - off);
        p.first = uint32_t(off);
        p.ack = uint32_t(z.size());
        std::memcpy(p.payload, z.data() + off, n);
        send_packet(p, Packet::kHeaderBytes + int(n));
    }
}

void NetSession::host_hello(const Packet& p) {
    if (p.build_id != hs_.build_id) {
        // Anyone who can reach the port can send this: it must not end the
        // wait for the real guest. Refuse that sender and listen again.
        // Once the transfer runs, a HELLO of another build can only be
        // forged from the guest's own address: it is not answered.
        if (hs_.phase != Phase::waiting) return;
        send_simple(PacketType::kReject);
        if (link) link->forget_peer();
        if (!hs_.stranger_told) {
            hs_.stranger_told = true;
            char text[160];
            std::snprintf(text, sizeof text,
                          "Un jugador con otra versión del exe o del juego intentó unirse; se sigue "
                          "esperando al rival en el puerto UDP %d...",
                          int(link ? link->local_port() : cfg.port));
            say(text);
        }
        return;
    }
    Packet w(PacketType::kWelcome);
    w.build_id = hs_.build_id;
    w.dsw = hs_.dsw ? *hs_.dsw : 0;
    w.delay = cfg.delay;
    if (hs_.blob) {
        w.hash_frame = int64_t(hs_.blob->size());
        w.hash = fnv1a64(*hs_.blob);
    }
    send_packet(w, Packet::kHeaderBytes);
    if (hs_.phase == Phase::waiting) {
        hs_.phase = Phase::transfer;
        hs_.phase2_ms = listen_ms;
    }
}

void NetSession::guest_welcome(const Packet& p) {
    // Only the operator zone's exact size can be applied, and an input
    // delay beyond the engine's range would hang it or wrap its ring.
    if (!hs_.blob || !hs_.dsw || p.zone_size() != hs_.zone_bytes || hs_.zone_bytes == 0) {
        hs_.err = tr(S{171} /* the host sent an invali… */);
        return;
    }
    if (p.delay < 0 || p.delay > kMaxDelay) {
        char text[96];
        std::snprintf(text, sizeof text, "el anfitrión pidió un retardo de entrada no válido (%d)",
                      int(p.delay));
        hs_.err = text;
        return;
    }
    *hs_.dsw = p.dsw;
    cfg.delay = p.delay;
    hs_.blob->assign(hs_.zone_bytes, 0);
    hs_.have_chunk.assign((hs_.zone_bytes + kChunk - 1) / kChunk, 0);
    hs_.chunks_left = hs_.have_chunk.size();
    hs_.zone_hash = p.hash;
    hs_.phase = Phase::transfer;
    hs_.phase2_ms = listen_ms;
}

void NetSession::guest_data(const Packet& p, int len) {
    size_t size = hs_.blob->size();
    size_t off = p.first;
    if (off % kChunk != 0 || off >= size || p.ack != size) return;
    size_t n = std::min(kChunk, size - off);
    if (size_t(len) != Packet::kHeaderBytes + n) return;
    std::memcpy(hs_.blob->data() + off, p.payload, n);
    uint8_t& flag = hs_.have_chunk[off / kChunk];
    if (!flag) {
        flag = 1;
        --hs_.chunks_left;
    }
}

void NetSession::handshake_datagram(const Packet& p, int len) {
    if (!p.ours()) return;
    const bool fixed = len == Packet::kHeaderBytes;
    switch (p.kind()) {
        case PacketType::kHello:
            if (cfg.host && fixed) host_hello(p);
            return;
        case PacketType::kInputs:
        case PacketType::kDataAck:
            // The guest holds the zone (its acknowledgements may all be lost:
            // its first inputs say the same).
            if (cfg.host && hs_.phase == Phase::transfer) hs_.done = true;
            return;
        case PacketType::kWelcome:
            if (!cfg.host && hs_.phase == Phase::waiting && fixed) guest_welcome(p);
            return;
        case PacketType::kData:
            if (!cfg.host && hs_.phase == Phase::transfer) guest_data(p, len);
            return;
        case PacketType::kReject:
            if (!cfg.host && fixed)
                hs_.err = p.reject_reason() == RejectReason::kMatchFull
                              ? "el anfitrión ya está en una partida con otro rival (partida completa)"
                              : tr(S{172} /* the host refused the co… */);
            return;
        default:
            return;
    }
}

void NetSession::feed_datagram(const uint8_t* data, int len) {
    if (!data || len < Packet::kHeaderBytes || len > Packet::kMaxBytes) return;
    Packet p = packet_from(data, len);
    if (connected_)
        match_datagram(p, len);
    else if (hs_.phase != Phase::idle && hs_.err.empty() && !hs_.done)
        handshake_datagram(p, len);
}

void NetSession::stop() {
    connected_ = false;
    if (!link) return;
    link->lag_ms = 0;
    link->loss_pct = 0;
    for (int i = 0; i < 3; ++i) send_simple(PacketType::kBye);
    link.reset();
}
