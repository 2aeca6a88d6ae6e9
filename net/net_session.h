// The engine of one online match (or of the local rollback test).
//
// Table of contents (one hop from a member to its file):
//   configuration, hooks, members ........ this header (NetConfig: net_config.h)
//   datagrams, UDP link .................. packet.h, net_link.cpp (sockets: udp_socket_posix.cpp)
//   start, handshake, stop ............... net_handshake.cpp  start handshake_datagram stop
//                                                             refuse_stranger
//   frame engine, inputs, rollback ....... net_rollback.cpp   on_vblank fill_input remote_for
//                                                             store_remote send_inputs receive
//                                                             match_datagram take_remote
//   time spent listening (time-outs) .... net_rollback.cpp   listen_tick
//   how and where the match ended ........ net_rollback.cpp   end_match final_snapshot
//                                                             final_picture
//   state hashes, build id ............... net_hash.cpp       check_hashes hash_snapshot
//                                                             net_build_id
//   one datagram from outside ............ feed_datagram (the entry the fuzz target uses)
//
// The session reaches its host only through the six NetHooks; it runs on
// the main thread inside the board's frame callback.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "board/machine.h"
#include "net/net_clock.h"
#include "net/net_config.h"
#include "net/net_link.h"

struct NetHooks {
    std::function<uint32_t(int player, uint64_t frame)> poll;
    std::function<bool()> pump;
    std::function<void(const uint16_t* pixels)> present;
    std::function<void(double x)> pace;
    std::function<void(bool play)> audio;
    std::function<void(const char* text)> status;
};

int net_protocol_version();
uint64_t net_build_id(uint64_t content_hash, const char* version, const char* commit);
uint64_t hash_snapshot(const Machine::Snapshot& s);

class NetSession {
  public:
    static constexpr uint64_t kNone = ~uint64_t{0};
    static constexpr int kSlots = 512;
    static constexpr int kSnaps = 16;
    static constexpr int kHashRing = 8;
    static constexpr int kHashEvery = 60;
    static constexpr int kMaxDelay = 8;
    // Frames always resent: more than the farthest that two sides can stand
    // apart while one waits (2 x the largest delay + 2 x the largest
    // max_rollback + 1 = 45). A peer never holds a frame this far past our
    // newest one: it cannot run more than its max_rollback past the frames
    // it has from us, and samples its input `delay` frames ahead.
    static constexpr uint64_t kResendTail = 47;
    // The most that one gap between two reads of the socket adds to
    // listen_ms: far more than any pass of the engine takes while it runs.
    static constexpr uint64_t kListenGapMs = 500;

    struct Slot {
        uint64_t frame = kNone;
        uint32_t local = 0xFFFFFFFF;
        uint32_t remote = 0xFFFFFFFF;
        uint32_t used = 0xFFFFFFFF;
        bool have_remote = false;
    };
    struct HashEntry {
        int64_t frame = -1;
        uint64_t hash = 0;
    };

    NetConfig cfg;
    NetHooks hooks;
    NetClock clock = NetClock::system();
    std::unique_ptr<NetLink> link;
    std::vector<Slot> slots = std::vector<Slot>(kSlots);
    std::vector<Machine::Snapshot> snaps = std::vector<Machine::Snapshot>(kSnaps);
    // The rollback cursors, all frame numbers:
    uint64_t next_live = 0;    // frames below it ran live once; a call below it re-simulates
    uint64_t last_local = 0;   // the newest frame whose local input was sampled (see local_sampled)
    uint64_t remote_next = 0;  // the peer's inputs of every frame below it have arrived
    uint64_t remote_max = 0;   // one past the newest frame of the peer's inputs that arrived
    uint64_t peer_ack = 0;     // the first frame of our inputs that the peer still lacks
    uint64_t verified = 0;     // frames below it ran with the peer's real inputs: final
    bool local_sampled = false;
    uint64_t last_recv_ms = 0;
    // The time this side has spent listening for the peer, in ms: it moves
    // with the clock from one read of the socket to the next, but by at
    // most kListenGapMs for one gap. A stretch in which this process did
    // not run at all (the system stopped it, its window was held) is not
    // the peer's silence: the peer may have been stopped with it, and gets
    // its chance to speak once both run again. Every time-out that blames
    // the peer counts on this clock.
    uint64_t listen_ms = 0;
    uint64_t last_progress_ms = 0;  // listen_ms when remote_next last moved
    uint64_t rollbacks = 0, resimulated = 0;
    std::array<HashEntry, kHashRing> hash_ring{};
    HashEntry peer_hash, own_hash;
    int64_t desync_frame = -1;
    // The first frame whose remote input came again with other words (-1
    // none): a forged or broken peer, reported once like a desync.
    int64_t conflict_frame = -1;
    uint64_t next_check = 0, last_match = 0;
    bool started = false, resim = false, peer_left = false;
    // Once the peer has left: one past the last frame of its inputs held
    // then. This side plays on up to there, so both sides end on frames
    // whose inputs are final.
    uint64_t peer_end = 0;
    // The frame at which this side ends the match (-1 none): it is not
    // run, and the match ends there only once its state is final and the
    // peer holds every input of ours (or has left, or went silent). The
    // host asks for it (--frames); the session alone decides that the
    // match has reached it.
    int64_t end_frame = -1;
    // Why the match ended, once on_vblank has answered Quit.
    enum class End : int {
        running = 0,
        at_end_frame,  // end_frame reached with its state final
        quit,          // the pump hook said stop (the player quit, a signal)
        peer_left,     // the peer said BYE; ended on the last frame of its inputs
        silent,        // nothing new from the peer for 10 s
        no_snapshot,   // a rollback reached past the snapshots still held
    };
    End end = End::running;
    // The frame the match ended on (its state is the board's at the end),
    // once ended.
    uint64_t ended_at = 0;
    // The match ended where it was asked to: at end_frame, or by the
    // player. Any other end (the peer left or went silent, a rollback too
    // long) and a desync are not the match that was asked for.
    bool ended_as_asked() const { return (end == End::at_end_frame || end == End::quit) && desync_frame < 0; }
    // The frame whose picture final_picture keeps (-1 none): the picture
    // handed to on_vblank at that frame counter (the frame just before
    // it), kept from its last run, live or re-simulated.
    int64_t picture_frame = -1;
    uint64_t start_frame = 0;
    int64_t last_test_frame = -1;

    NetSession() = default;
    ~NetSession();
    NetSession(const NetSession&) = delete;
    NetSession& operator=(const NetSession&) = delete;

    // Opens the link and runs the handshake; blocks (pumping) until it ends.
    bool start(const NetConfig& cfg, uint64_t build_id, uint32_t* dsw, std::vector<uint8_t>* blob,
               NetHooks hooks, std::string* err);
    void stop();
    // True between a successful start and stop.
    bool connected() const { return connected_; }
    uint16_t local_port() const { return link ? link->local_port() : 0; }

    FrameAction on_vblank(Machine& machine, const uint16_t* pixels, InputFrame& input);
    void fill_input(uint64_t frame, InputFrame& input);
    uint32_t remote_for(uint64_t frame) const;
    void store_remote(uint64_t frame, uint32_t word);
    void send_inputs();
    void receive();
    void check_hashes(uint64_t frame);
    // The pacing slow-down before live frame `frame` (0 = none, at most 0.5).
    double slow_down(uint64_t frame) const;

    // One received datagram of `len` bytes, handled as the session's state
    // asks (handshake or match). Anything may come in: every field is
    // checked here. The fuzz target calls this directly.
    void feed_datagram(const uint8_t* data, int len);
    // The states feed_datagram distinguishes, entered by start (and by
    // tests and the fuzz target, which have no network).
    void begin_handshake(uint64_t build_id, uint32_t* dsw, std::vector<uint8_t>* blob);
    void begin_match();

    // The snapshot of `frame` once its inputs are final and while it is
    // still held; null otherwise.
    const Machine::Snapshot* final_snapshot(uint64_t frame) const;
    // The picture of picture_frame once its inputs are final (as for
    // final_snapshot: every frame before it ran with the peer's real
    // inputs); null before, and for any other frame.
    const uint16_t* final_picture(uint64_t frame) const;

  private:
    // The handshake's own state (net_handshake.cpp).
    // Where the handshake stands: not running, waiting for the peer (the
    // host for a HELLO, the guest sending them), then the operator zone's
    // transfer.
    enum class Phase : int { idle = 0, waiting = 1, transfer = 2 };
    struct Handshake {
        Phase phase = Phase::idle;
        bool done = false;
        std::string err;  // set: the handshake failed with this text
        uint64_t build_id = 0;
        uint32_t* dsw = nullptr;
        std::vector<uint8_t>* blob = nullptr;
        size_t zone_bytes = 0;   // guest: the only zone size that can work
        uint64_t phase2_ms = 0;  // listen_ms when the transfer began
        uint64_t last_hello_ms = 0, last_transfer_ms = 0;
        bool hello_sent = false, transfer_sent = false;
        bool stranger_told = false;  // host: a HELLO of another build was refused
        std::vector<uint8_t> have_chunk;
        size_t chunks_left = 0;
        uint64_t zone_hash = 0;
    };

    void handshake_datagram(const Packet& p, int len);
    void host_hello(const Packet& p);
    void guest_welcome(const Packet& p);
    void guest_data(const Packet& p, int len);
    void send_zone();
    void send_packet(const Packet& p, int len);
    void send_simple(PacketType t);
    // The host's answer to a HELLO from anyone but its peer: the match is
    // full (at most one answer every few milliseconds, so a flood of them
    // costs the match nothing).
    void refuse_stranger();
    // Ends the match for `why` on frame `at`; Quit.
    FrameAction end_match(End why, uint64_t at);
    void match_datagram(const Packet& p, int len);
    // One remote word from an INPUTS datagram: stored when the frame is
    // new and could have been sent, compared when it is already held.
    void take_remote(uint64_t frame, uint32_t word);
    void inputs_differ(uint64_t frame, uint32_t had, uint32_t got);
    // One past this side's newest sampled frame (before the first sample:
    // the first one to come).
    uint64_t own_front() const;
    // One past the newest frame the peer can hold: own_front() + kResendTail.
    uint64_t remote_limit() const;
    void advance_remote_next();
    FrameAction roll_back(Machine& machine, uint64_t frame, InputFrame& input);
    void say(const char* text);
    uint64_t now() const { return clock.now_ms(); }
    // Moves listen_ms on to now (see there); called at every read of the
    // socket, in the handshake and in the match.
    void listen_tick();
    void wait_ms(uint32_t ms) { clock.sleep_ms(ms); }
    // A 32-bit frame number from the peer, widened to the 64-bit frame
    // nearest to `near`.
    static uint64_t widen(uint32_t low, uint64_t near);

    Handshake hs_;
    bool connected_ = false;
    bool refused_ = false;  // a stranger was refused (last_refusal_ms_ is set)
    uint64_t last_refusal_ms_ = 0;
    bool listening_ = false;         // listened_at_ms_ is set
    uint64_t listened_at_ms_ = 0;    // now() at the last listen_tick
    std::vector<uint16_t> picture_;  // picture_frame's picture, when picture_kept_
    bool picture_kept_ = false;
};
