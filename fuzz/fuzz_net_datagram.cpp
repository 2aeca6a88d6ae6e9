// Online datagrams: whatever a peer sends, fed one by one to a session
// through its single entry point (NetSession::feed_datagram), in the
// handshake of either side or in a match whose frames run between the
// datagrams. Nothing may crash or hang, and the session's promises hold:
// the input delay and the operator zone stay usable, remote inputs stay
// inside the slot ring, acknowledgements never pass what was sent.
//
// Input: one byte of set-up (bit 0: this side hosts; bits 1-2: 0 host
// waiting for a HELLO, 1 guest waiting for a WELCOME, 2 and 3 a match),
// then records of a 2-byte little-endian length and that many bytes.
#include <cstdint>
#include <cstring>
#include <vector>

#include "board/content_hash.h"
#include "fuzz/fuzz_util.h"
#include "net/net_session.h"

namespace {

uint64_t g_ms = 1000;
uint64_t now_ms() {
    return g_ms;
}
void sleep_ms(uint32_t ms) {
    g_ms += uint64_t(ms) * 1000;
}  // a wait is over at once

NetHooks quiet_hooks() {
    NetHooks h;
    h.poll = [](int, uint64_t f) { return uint32_t(0xFFFF0000u | (f & 0xFFFF)); };
    h.pump = [] { return true; };
    h.present = [](const uint16_t*) {};
    h.pace = [](double x) { FUZZ_CHECK(x >= 0 && x <= 0.5); };
    h.audio = [](bool) {};
    h.status = [](const char*) {};
    return h;
}

void check_match(const NetSession& s) {
    FUZZ_CHECK(s.remote_next <= s.remote_max);
    FUZZ_CHECK(!s.local_sampled || s.peer_ack <= s.last_local + 1);
    // Every frame from the oldest one still needed up to the newest local
    // sample still has its own slot.
    if (s.local_sampled)
        for (uint64_t f = std::min(s.verified, s.remote_next); f <= s.last_local; ++f)
            FUZZ_CHECK(s.slots[f & (NetSession::kSlots - 1)].frame == f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t setup = data[0];
    const int mode = (setup >> 1) & 3;
    NetSession s;
    s.clock = {now_ms, sleep_ms};
    s.cfg.host = mode == 0 || (mode >= 2 && (setup & 1));
    s.cfg.max_rollback = 8;
    s.hooks = quiet_hooks();
    uint32_t dsw = 0xFFFFC1C0;
    std::vector<uint8_t> blob(operator_blob_bytes(), 0x5A);
    Machine board;  // no CPU: a frame runs by counting it
    board.frame = 1;
    if (mode < 2)
        s.begin_handshake(0x1234, &dsw, &blob);
    else
        s.begin_match();

    size_t pos = 1;
    while (pos + 2 <= size) {
        size_t len = size_t(data[pos]) | size_t(data[pos + 1]) << 8;
        pos += 2;
        if (len > size - pos) len = size - pos;
        s.feed_datagram(data + pos, int(len));
        pos += len;
        if (mode < 2) {
            FUZZ_CHECK(blob.size() == operator_blob_bytes());
            FUZZ_CHECK(s.cfg.delay >= 0 && s.cfg.delay <= NetSession::kMaxDelay);
            continue;
        }
        // One frame between datagrams, as the board would run it.
        InputFrame in;
        FrameAction a = s.on_vblank(board, board.fb, in);
        if (a == FrameAction::Quit) break;
        if (a == FrameAction::RestoreSnapshot) {
            FUZZ_CHECK(board.pending_snapshot && board.pending_snapshot->frame < board.frame);
            board.frame = board.pending_snapshot->frame;
            board.pending_snapshot = nullptr;
        }
        ++board.frame;
        check_match(s);
    }
    return 0;
}
