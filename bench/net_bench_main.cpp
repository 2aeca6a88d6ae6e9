// What online play adds to the board's work, on the test cartridge: the
// time of a match's first 60 frames (the process's first session, as in a
// fresh zv1), the live frame's extra cost (snapshot, datagrams, state hash)
// and the cost of a rollback of 1, 4 and 8 frames (restore plus
// re-simulation).
//   net_bench [cartridge dir] [live frames, default 600; the other counts
//   scale with it]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/cart_paths.h"
#include "board/cpu_seams.h"
#include "board/machine.h"
#include "net/net_session.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double time_ms(int n, const std::function<void()>& f) {
    auto t0 = Clock::now();
    for (int i = 0; i < n; ++i) f();
    return ms_since(t0) / n;
}

// Plain frames, or frames through a local session (depth 0: snapshot, input
// and hash bookkeeping every frame, no rollbacks).
class FrameHost : public MachineHost {
  public:
    Machine* m = nullptr;
    NetSession* net = nullptr;
    uint64_t limit = 0, warm = 0;
    Clock::time_point start, end;
    FrameAction on_vblank(const uint16_t* fb, InputFrame& in) override {
        if (warm > 0 && m->frame == warm) start = Clock::now();
        if (m->frame >= limit) {
            end = Clock::now();
            return FrameAction::Quit;
        }
        if (net) return net->on_vblank(*m, fb, in);
        in.p1 = ~uint32_t(m->frame & 0xFFF);
        return FrameAction::Continue;
    }
};

// Takes a snapshot every frame, as the engine does, and every 10th frame
// rolls back `depth` frames; times restore plus re-simulation up to the
// frame where it started.
class RollbackHost : public MachineHost {
  public:
    Machine* m = nullptr;
    int depth = 1;
    uint64_t limit = 0;
    std::vector<Machine::Snapshot> snaps = std::vector<Machine::Snapshot>(16);
    std::vector<double> costs;
    bool replaying = false;
    uint64_t back_at = 0;
    Clock::time_point t0;
    FrameAction on_vblank(const uint16_t*, InputFrame& in) override {
        const uint64_t f = m->frame;
        if (replaying && f == back_at) {
            costs.push_back(ms_since(t0));
            replaying = false;
        }
        m->snapshot(snaps[f & 15]);
        in.p1 = ~uint32_t(f & 0xFFF);
        if (f >= limit) return FrameAction::Quit;
        if (!replaying && f >= 40 && f % 10 == 0 && f != back_at) {
            replaying = true;
            back_at = f;
            t0 = Clock::now();
            m->pending_snapshot = &snaps[(f - uint64_t(depth)) & 15];
            return FrameAction::RestoreSnapshot;
        }
        return FrameAction::Redirect;
    }
};

std::unique_ptr<Machine> boot(const std::string& dir, MachineHost* host) {
    auto m = std::make_unique<Machine>();
    std::string err;
    if (!m->init(cart_paths(dir), host, &err)) {
        std::fprintf(stderr, "Error: %s\n", err.c_str());
        return nullptr;
    }
    return m;
}

// Frames [warm, warm + frames) of a fresh board, plain or through a fresh
// local session; their mean time in ms.
double frames_ms(const std::string& dir, bool through_session, uint64_t frames, uint64_t warm = 60) {
    FrameHost host;
    auto m = boot(dir, &host);
    if (!m) return -1;
    NetSession s;
    NetHooks h;
    h.poll = [](int, uint64_t f) { return ~uint32_t(f & 0xFFF); };
    h.pump = [] { return true; };
    h.present = [](const uint16_t*) {};
    h.pace = [](double) {};
    h.audio = [](bool) {};
    h.status = [](const char*) {};
    if (through_session) {
        NetConfig cfg;
        cfg.local_test = true;
        uint32_t dsw = 0;
        std::string err;
        s.start(cfg, 0, &dsw, nullptr, h, &err);
        host.net = &s;
    }
    host.m = m.get();
    host.warm = warm;
    host.limit = warm + frames;
    host.start = Clock::now();  // from the first frame on when warm is 0
    m->run();
    return std::chrono::duration<double, std::milli>(host.end - host.start).count() / double(frames);
}

// Live frames timed; the other counts follow it.
int g_frames = 600;

}  // namespace

// Every figure once, with the board as it is set up now.
int run_all(const std::string& dir, const char* mode) {
    // Whole live frames, plain and through the session engine.
    const auto n = uint64_t(g_frames);
    double plain = frames_ms(dir, false, n);
    double session = frames_ms(dir, true, n);
    std::printf(
        "net (%s): live frame %.3f ms plain, %.3f ms through the session (extra %.3f ms, %.1f %% of a "
        "16.95 ms frame)\n",
        mode, plain, session, session - plain, (session - plain) / 16.95456 * 100);

    // The parts of that extra cost.
    FrameHost host;
    auto m = boot(dir, &host);
    if (!m) return 1;
    host.m = m.get();
    host.limit = uint64_t(std::min(120, 2 * g_frames));
    m->run();
    Machine::Snapshot snap;
    m->snapshot(snap);
    double capture = time_ms(std::max(1, g_frames / 3), [&] { m->snapshot(snap); });
    uint64_t sink = 0;
    double hash = time_ms(std::max(1, g_frames / 12), [&] { sink ^= hash_snapshot(snap); });
    NetSession s;
    s.link = std::make_unique<NetLink>(NetClock::system());
    UdpSocket peer;
    std::string err;
    if (!s.link->open(0, &err) || peer.open(0) != UdpSocket::OpenResult::kOk ||
        !s.link->set_peer("127.0.0.1", peer.local_port(), &err)) {
        std::fprintf(stderr, "Error: %s\n", err.c_str());
        return 1;
    }
    s.begin_match();
    s.local_sampled = true;
    s.last_local = 1000;
    Packet echo(PacketType::kInputs);
    echo.count = 64;
    UdpAddr back{0x7F000001, s.local_port()};
    Packet in;
    double datagrams = time_ms(std::max(1, g_frames * 10 / 3), [&] {
        s.send_inputs();
        while (peer.recv_from(&in, sizeof in, nullptr) >= 0) {
        }
        peer.send_to(back, &echo, 48 + 256);
        s.receive();
    });
    std::printf(
        "net (%s): snapshot %.3f ms, state hash %.3f ms (every 60th frame: %.3f ms a frame), one INPUTS "
        "out and one in %.4f ms  [%llx]\n",
        mode, capture, hash, hash / 60, datagrams, static_cast<unsigned long long>(sink & 1));

    m.reset();  // one board per process: the rollback boards come next

    // Rollbacks: restore plus re-simulation back to the present.
    for (int depth : {1, 4, 8}) {
        RollbackHost rh;
        auto rm = boot(dir, &rh);
        if (!rm) return 1;
        rh.m = rm.get();
        rh.depth = depth;
        rh.limit = uint64_t(std::max(60, g_frames * 2 / 3));  // rollbacks from frame 40 on
        rm->run();
        std::vector<double> c = rh.costs;
        std::sort(c.begin(), c.end());
        double mean = 0;
        for (double v : c) mean += v;
        mean /= double(c.size());
        std::printf(
            "net (%s): rollback of %d frame%s: mean %.2f ms, median %.2f ms, max %.2f ms over %zu (%s 16.95 "
            "ms)\n",
            mode, depth, depth == 1 ? "" : "s", mean, c[c.size() / 2], c.back(), c.size(),
            mean < 16.95456 ? "under" : "over");
    }
    return 0;
}

int main(int argc, char** argv) {
    std::string dir = argc > 1 ? argv[1] : ZV_CART_DIR;
    if (argc > 2) g_frames = std::max(1, std::atoi(argv[2]));
    // First, while the process has touched little memory: the start of a
    // match as every zv1 process meets it.
    const double first = frames_ms(dir, true, 60, 0) * 60;
    const double plain = frames_ms(dir, false, 60, 0) * 60;
    std::printf("net: first 60 frames of a match %.1f ms (%.1f ms without the session)\n", first, plain);
    ZvIdleDetector detector = g_zv_idle_detector;
    if (run_all(dir, "idle-loop skipping on") != 0) return 1;
    g_zv_idle_detector = nullptr;
    int rc = run_all(dir, "idle-loop skipping off");
    g_zv_idle_detector = detector;
    return rc;
}
