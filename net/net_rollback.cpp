// The frame engine: input delay, prediction, rollback and re-simulation,
// the pacing slow-down, the local rollback test, and the match datagrams.
#include <algorithm>
#include <cstdio>

#include "net/net_session.h"

namespace {

constexpr uint32_t kIdle = 0xFFFFFFFF;
constexpr uint64_t kSendEveryMs = 8;
// Once nothing at all has come from the peer for this long (stopped, gone
// or cut off), the waiting side resends only this often: a peer that was
// stopped finds a few datagrams waiting, not a receive buffer so full of
// old inputs that the BYE sent when this side gave up was dropped.
constexpr uint64_t kQuietAfterMs = 200;
constexpr uint64_t kQuietEveryMs = 200;
constexpr uint64_t kSilenceMs = 10000;
constexpr int kTestEvery = 7;
constexpr int kMaxReadsPerPass = 4096;

}  // namespace

uint64_t NetSession::widen(uint32_t low, uint64_t near) {
    constexpr uint64_t kSpan = uint64_t{1} << 32;
    uint64_t base = (near & ~(kSpan - 1)) | low;
    if (base > near && base - near > kSpan / 2 && base >= kSpan) return base - kSpan;
    if (near > base && near - base > kSpan / 2) return base + kSpan;
    return base;
}

void NetSession::listen_tick() {
    const uint64_t t = now();
    if (listening_ && t > listened_at_ms_) listen_ms += std::min(t - listened_at_ms_, kListenGapMs);
    listening_ = true;
    listened_at_ms_ = t;
}

const Machine::Snapshot* NetSession::final_snapshot(uint64_t frame) const {
    if (!started || frame > verified) return nullptr;
    const Machine::Snapshot& s = snaps[frame & (kSnaps - 1)];
    return s.frame == frame ? &s : nullptr;
}

const uint16_t* NetSession::final_picture(uint64_t frame) const {
    if (!started || frame > verified || !picture_kept_ || int64_t(frame) != picture_frame) return nullptr;
    return picture_.data();
}

FrameAction NetSession::end_match(End why, uint64_t at) {
    end = why;
    ended_at = at;
    return FrameAction::Quit;
}

FrameAction NetSession::on_vblank(Machine& machine, const uint16_t* pixels, InputFrame& input) {
    const uint64_t f = machine.frame;
    if (!started) {
        started = true;
        start_frame = next_live = verified = next_check = f;
        for (uint64_t i = f; i < f + uint64_t(cfg.delay); ++i)
            slots[i & (kSlots - 1)] = {i, kIdle, kIdle, kIdle, true};
        // Inputs that came before the first frame count (a peer can start
        // a little earlier).
        remote_next = f + uint64_t(cfg.delay);
        remote_max = std::max(remote_max, remote_next);
        advance_remote_next();
        last_recv_ms = now();
        listen_tick();
        last_progress_ms = listen_ms;
    }
    // The picture asked for, from every run of the frame before it: the
    // last one is the final one once that frame's inputs are.
    if (picture_frame >= 0 && f == uint64_t(picture_frame)) {
        picture_.assign(pixels, pixels + Machine::kFbWidth * Machine::kFbHeight);
        picture_kept_ = true;
    }

    // Re-simulation after a rollback: no sound, no picture, no pacing.
    if (f < next_live) {
        machine.snapshot(snaps[f & (kSnaps - 1)]);
        fill_input(f, input);
        hooks.audio(false);
        ++resimulated;
        return FrameAction::Redirect;
    }

    hooks.audio(!resim);
    if (!resim) {
        hooks.pace(slow_down(f));
    }
    resim = false;
    if (!hooks.pump()) return end_match(End::quit, f);

    const uint64_t b = f + uint64_t(cfg.delay);
    if (!local_sampled || last_local < b) {
        Slot& s = slots[b & (kSlots - 1)];
        if (s.frame != b) s = {b, kIdle, kIdle, kIdle, false};
        s.local = hooks.poll(0, b);
        if (cfg.local_test) store_remote(b, hooks.poll(1, b));
        last_local = b;
        local_sampled = true;
    }

    uint64_t sent_ms = 0;
    bool first_pass = true;
    bool end_held = false;   // the end frame's state is in its snapshot
    uint64_t end_since = 0;  // listen_ms when this side began to wait at the end frame
    for (;;) {
        receive();
        uint64_t t = now();
        const uint64_t every = t - last_recv_ms > kQuietAfterMs ? kQuietEveryMs : kSendEveryMs;
        if (first_pass || t - sent_ms >= every) {
            send_inputs();
            sent_ms = t;
            first_pass = false;
        }
        while (verified < f) {
            const Slot& s = slots[verified & (kSlots - 1)];
            if (s.frame != verified || !s.have_remote) break;
            if (s.used != s.remote) return roll_back(machine, verified, input);
            ++verified;
        }
        // The peer's last inputs are played first (a rollback for one of
        // them came above): the frames before f then ran as on its side.
        // The match ends on the last frame whose inputs are final: frames
        // already run past it ran on predictions, and the board goes back
        // to that frame's state.
        if (peer_left && f >= peer_end) {
            hooks.status("El rival salió de la partida");
            std::fputs("[net] el rival salió\n", stderr);
            uint64_t at = f;
            if (f > peer_end) {
                const Machine::Snapshot& s = snaps[peer_end & (kSnaps - 1)];
                if (s.frame == peer_end) {
                    machine.restore(s);
                    at = peer_end;
                }
            }
            return end_match(End::peer_left, at);
        }
        if (cfg.local_test && cfg.test_depth > 0 && f % kTestEvery == 0 &&
            f >= start_frame + uint64_t(cfg.test_depth) + 1 && int64_t(f) != last_test_frame) {
            last_test_frame = int64_t(f);
            return roll_back(machine, f - uint64_t(cfg.test_depth), input);
        }
        bool wait = f + 1 > remote_next + uint64_t(std::max(cfg.max_rollback, 0));
        // At the end frame (or past it, for a match that began there).
        if (!wait && end_frame >= 0 && f >= uint64_t(end_frame)) {
            if (!end_held) {
                machine.snapshot(snaps[f & (kSnaps - 1)]);
                end_held = true;
                end_since = listen_ms;
            }
            // Leaving before the peer holds our inputs up to here would end
            // its match short of this frame.
            if (verified >= f && (!link || peer_left || peer_ack > last_local)) {
                check_hashes(f);
                hooks.present(pixels);
                next_live = f + 1;
                return end_match(End::at_end_frame, f);
            }
            wait = true;
        }
        if (wait) {
            // Junk and repeats keep last_recv_ms fresh; only new inputs
            // count as news here, so a peer that sends nothing usable
            // cannot hold the match forever. At the end frame the peer
            // may have no new inputs left to send: the wait there has its
            // own 10 s. Both count the time this side listened, not the
            // time it was stopped: two sides stopped together (by the
            // machine they share, say) find their silence where they left
            // it, and each gets the other's news before it gives up.
            if (listen_ms - std::max(last_progress_ms, end_since) > kSilenceMs) {
                hooks.status("Se perdió la conexión con el rival");
                std::fputs("[net] sin noticias del rival en 10 s\n", stderr);
                return end_match(End::silent, f);
            }
            if (!hooks.pump()) return end_match(End::quit, f);
            wait_ms(1);
            continue;
        }
        break;
    }

    machine.snapshot(snaps[f & (kSnaps - 1)]);
    fill_input(f, input);
    check_hashes(f);
    hooks.present(pixels);
    next_live = f + 1;
    return FrameAction::Redirect;
}

double NetSession::slow_down(uint64_t f) const {
    if (!link || remote_max == 0) return 0;
    // g: how far our newest input runs ahead of the peer's newest that
    // arrived. Signed, so the side that is behind never slows itself. It
    // also holds the one-way latency, which the peer's own view, seen in
    // its acknowledgement (its newest frame minus the first of ours it
    // lacks), holds as well: half the difference is the real lead, so
    // two sides in step at 50 ms of latency do not both slow down.
    int64_t g = int64_t(f + uint64_t(cfg.delay) + 1) - int64_t(remote_max);
    // The same lead as the peer sees it (0 until it acknowledged anything).
    int64_t peer_g = peer_ack != 0 ? int64_t(remote_max) - int64_t(peer_ack) : 0;
    double lead = double(g - peer_g) / 2;
    if (lead < 3) return 0;
    return std::min(0.1 * (lead - 2), 0.5);
}

FrameAction NetSession::roll_back(Machine& machine, uint64_t frame, InputFrame& input) {
    const Machine::Snapshot& s = snaps[frame & (kSnaps - 1)];
    if (s.frame != frame) {
        char text[96];
        std::snprintf(text, sizeof text, "sin instantánea para el frame %llu (rollback demasiado largo)",
                      static_cast<unsigned long long>(frame));
        say(text);
        return end_match(End::no_snapshot, uint64_t(machine.frame));
    }
    machine.pending_snapshot = &s;
    fill_input(frame, input);
    ++rollbacks;
    ++resimulated;  // the frame restored here runs again too
    resim = true;
    return FrameAction::RestoreSnapshot;
}

void NetSession::fill_input(uint64_t frame, InputFrame& input) {
    Slot& s = slots[frame & (kSlots - 1)];
    uint32_t local = s.frame == frame ? s.local : kIdle;
    uint32_t remote = remote_for(frame);
    if (s.frame != frame) s = {frame, kIdle, kIdle, kIdle, false};
    s.used = remote;
    if (cfg.host || cfg.local_test) {
        input.p1 = local;
        input.p2 = remote;
    } else {
        input.p1 = remote;
        input.p2 = local;
    }
    input.test = 0;
}

uint32_t NetSession::remote_for(uint64_t frame) const {
    const Slot& s = slots[frame & (kSlots - 1)];
    if (s.frame == frame && s.have_remote) return s.remote;
    if (remote_next > 0) {
        const Slot& last = slots[(remote_next - 1) & (kSlots - 1)];
        if (last.frame == remote_next - 1 && last.have_remote) return last.remote;
    }
    return kIdle;
}

void NetSession::store_remote(uint64_t frame, uint32_t word) {
    Slot& s = slots[frame & (kSlots - 1)];
    if (s.frame != frame) {
        s = {frame, kIdle, word, kIdle, true};
    } else if (!s.have_remote) {
        s.remote = word;
        s.have_remote = true;
    }
    remote_max = std::max(remote_max, frame + 1);
    advance_remote_next();
}

uint64_t NetSession::own_front() const {
    return local_sampled ? last_local + 1 : next_live + uint64_t(std::max(cfg.delay, 0));
}

uint64_t NetSession::remote_limit() const {
    return own_front() + kResendTail;
}

void NetSession::take_remote(uint64_t frame, uint32_t word) {
    const Slot& s = slots[frame & (kSlots - 1)];
    if (s.frame == frame && s.have_remote) {
        // A peer sends each of its words once and resends the same word:
        // another one for the same frame is not ours to choose between.
        if (s.remote != word) inputs_differ(frame, s.remote, word);
        return;
    }
    // Anchored on our own frames, not on what arrived: no datagram can
    // move the window on, so none can reach a slot still in use. Older
    // frames are duplicates of ones that no longer matter.
    if (frame >= remote_next && frame < remote_limit()) store_remote(frame, word);
}

void NetSession::inputs_differ(uint64_t frame, uint32_t had, uint32_t got) {
    if (conflict_frame >= 0) return;
    conflict_frame = int64_t(frame);
    if (desync_frame < 0) desync_frame = int64_t(frame);
    std::fprintf(stderr,
                 "[net] ¡ENTRADAS CONTRADICTORIAS! el frame %llu del rival llegó con %08x y ya tenía %08x "
                 "(¿datagramas falsificados?)\n",
                 static_cast<unsigned long long>(frame), unsigned(got), unsigned(had));
    if (hooks.status)
        hooks.status("DESINCRONIZADO: llegaron del rival entradas distintas para un frame ya recibido");
}

void NetSession::advance_remote_next() {
    const uint64_t was = remote_next;
    for (;;) {
        const Slot& n = slots[remote_next & (kSlots - 1)];
        if (n.frame != remote_next || !n.have_remote) break;
        ++remote_next;
    }
    if (remote_next != was) last_progress_ms = listen_ms;
}

void NetSession::send_inputs() {
    if (!link || !local_sampled) return;
    // From the first frame the peer lacks, but always the newest
    // kResendTail frames: a lost datagram is then resent even when an
    // acknowledgement claimed too much (the peer can never need an older
    // frame while it is waiting for us).
    uint64_t first = std::max(last_local >= 63 ? last_local - 63 : 0, peer_ack);
    first = std::min(first, last_local >= kResendTail ? last_local - kResendTail : 0);
    int count = int(std::min<uint64_t>(last_local + 1 - first, Packet::kMaxWords));
    Packet p(PacketType::kInputs);
    p.first = uint32_t(first);
    p.count = uint8_t(count);
    for (int k = 0; k < count; ++k) {
        const Slot& s = slots[(first + uint64_t(k)) & (kSlots - 1)];
        p.set_word(k, s.frame == first + uint64_t(k) ? s.local : kIdle);
    }
    p.ack = uint32_t(remote_next);
    p.hash_frame = own_hash.frame;
    p.hash = own_hash.hash;
    link->send(p, Packet::kHeaderBytes + 4 * count);
}

void NetSession::receive() {
    listen_tick();
    if (!link) return;
    Packet in;
    // Read on past discarded datagrams until the socket is empty (bounded,
    // so a flood cannot hold the frame here).
    for (int reads = 0; reads < kMaxReadsPerPass; ++reads) {
        int n = link->recv(in);
        if (n == NetLink::kNone) break;
        if (n == NetLink::kStranger) refuse_stranger();
        if (n > 0) match_datagram(in, n);
    }
}

void NetSession::match_datagram(const Packet& p, int len) {
    if (!p.ours()) return;
    last_recv_ms = now();
    switch (p.kind()) {
        case PacketType::kBye:
            if (len == Packet::kHeaderBytes && !peer_left) {
                peer_left = true;
                peer_end = remote_next;
            }
            return;
        case PacketType::kInputs: {
            if (p.count < 1 || p.count > Packet::kMaxWords || len < Packet::kHeaderBytes + 4 * p.count)
                return;
            const uint64_t first = widen(p.first, remote_next);
            for (int k = 0; k < p.count; ++k) take_remote(first + uint64_t(k), p.word(k));
            // The peer cannot lack more than we ever sent.
            if (local_sampled) {
                uint64_t ack = std::min(widen(p.ack, last_local), last_local + 1);
                peer_ack = std::max(peer_ack, ack);
            }
            // The peer hashes only frames it has verified, so never one past
            // the frames it has from us; its hash frames only grow. A forged
            // far-off frame could otherwise hold off every comparison.
            if (p.hash_frame >= 0 && p.hash_frame % kHashEvery == 0 && p.hash_frame > peer_hash.frame &&
                uint64_t(p.hash_frame) <= own_front())
                peer_hash = {p.hash_frame, p.hash};
            return;
        }
        case PacketType::kHello:
            if (cfg.host && len == Packet::kHeaderBytes) {
                Packet w(PacketType::kWelcome);
                w.delay = cfg.delay;
                send_packet(w, Packet::kHeaderBytes);
            }
            return;
        default:
            return;
    }
}
