// Runs the test cartridge headless, with idle-loop skipping on and then
// off, and prints emulated frames per second of CPU time (wall time beside
// it): first as it is (a main CPU that waits for every vertical blank),
// then in its busy mode (DIP switch CART_DSW_BUSY: the main CPU works
// while it waits and the sound board's DSP never idles), where it also
// prints the DSP's and the main CPU's share of the time and the cost of an
// 8-frame rollback with its snapshots, as online play makes it.
//   board_bench [cartridge dir] [frames] [on|off]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "bench/cart_paths.h"
#include "board/machine.h"
#include "tests/cartridge/rom/cart_shared.h"

namespace {

double cpu_now() {
    return double(std::clock()) / CLOCKS_PER_SEC;
}
double wall_now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Frames of the busy run whose DSP work is run again on its own (no
// command from the main CPU arrives between them: it sends one every
// CART_SOUND_PERIOD frames).
constexpr uint64_t kShareFrom = CART_SOUND_PERIOD + 6, kShareTo = 2 * CART_SOUND_PERIOD - 2;
constexpr int kRollback = 8;
constexpr uint64_t kRollbackAt = 3 * CART_SOUND_PERIOD + 10;

class CountingHost : public MachineHost {
  public:
    Machine* m = nullptr;
    uint64_t frames = 0;
    uint64_t limit = 3600;
    uint64_t checksum = 0;
    bool busy = false;
    // Busy mode: the DSP block at both ends of the share window, the CPU
    // time between them; a ring of captures and one timed rollback.
    DcsState share_from{}, share_to{};
    double share_cpu = 0, share_t0 = 0;
    Machine::Snapshot ring[16];
    bool rolled = false;
    double rollback_t0 = 0, rollback_cpu = 0;

    FrameAction on_vblank(const uint16_t* frame, InputFrame& in) override {
        checksum = checksum * 31 + frame[1] + frame[320 * 120 + 160];
        in.p1 = ~uint32_t(frames & 0xFFF);
        if (busy) {
            const uint64_t f = m->frame;
            if (f == kShareFrom && !rolled) {
                share_from = m->dcs.state;
                share_t0 = cpu_now();
            } else if (f == kShareTo && !rolled) {
                share_cpu = cpu_now() - share_t0;
                share_to = m->dcs.state;
            }
            m->snapshot(ring[f % 16]);
            if (f == kRollbackAt && !rolled) {
                // Back to the start of the frame eight frames ago and up to
                // here again, capturing at every frame.
                rolled = true;
                rollback_t0 = cpu_now();
                m->pending_snapshot = &ring[(f - kRollback) % 16];
                return FrameAction::RestoreSnapshot;
            }
            if (f == kRollbackAt && rolled && rollback_cpu == 0) rollback_cpu = cpu_now() - rollback_t0;
        }
        if (++frames >= limit) return FrameAction::Quit;
        return FrameAction::Continue;
    }
};

struct Figures {
    double seconds = 0, cpu = 0;
    uint64_t frames = 0, cycles = 0, checksum = 0;
    double dsp_share = -1, rollback_ms = -1;
};

// CPU seconds the DSP alone takes to go again from `from` to `to`, in
// scanline-sized steps as the board runs it.
double dsp_alone(const std::string& dir, const DcsState& from, const DcsState& to) {
    Dcs dcs;
    if (!dcs.load_roms(cart_paths(dir).sound)) return -1;
    dcs.state = from;
    const double t0 = cpu_now();
    for (uint64_t t = from.cycles + 650; t < to.cycles; t += 650) dcs.run_until(t);
    dcs.run_until(to.cycles);
    return cpu_now() - t0;
}

// One run of the cartridge on a fresh board; false when it does not start.
bool run_once(const std::string& dir, uint64_t limit, bool busy, Figures* out) {
    CountingHost host;
    host.limit = limit;
    host.busy = busy;
    auto m = std::make_unique<Machine>();
    host.m = m.get();
    std::string err;
    if (!m->init(cart_paths(dir), &host, &err)) {
        std::fprintf(stderr, "Error: %s\n", err.c_str());
        return false;
    }
    if (busy) m->dsw &= ~CART_DSW_BUSY;
    const double w0 = wall_now(), c0 = cpu_now();
    m->run();
    out->cpu = cpu_now() - c0;
    out->seconds = wall_now() - w0;
    out->frames = host.frames;
    out->cycles = m->executed();
    out->checksum = host.checksum;
    if (busy && host.share_cpu > 0) {
        double dsp = dsp_alone(dir, host.share_from, host.share_to);
        if (dsp >= 0) out->dsp_share = dsp / host.share_cpu;
    }
    if (busy && host.rollback_cpu > 0) out->rollback_ms = host.rollback_cpu * 1e3;
    return true;
}

void print(const char* what, const Figures& f) {
    double fps = double(f.frames) / f.cpu;
    std::printf(
        "board: %s: %llu frames in %.3f s CPU (%.3f s wall): %.1f emulated frames/s of CPU time "
        "(%.2fx real time)\n",
        what, (unsigned long long)f.frames, f.cpu, f.seconds, fps, fps / (1e9 / 16954560.0));
    std::printf(
        "board: %s: %.1f M emulated CPU cycles per CPU second (%llu cycles), picture checksum %016llx\n",
        what, double(f.cycles) / f.cpu / 1e6, (unsigned long long)f.cycles, (unsigned long long)f.checksum);
    if (f.dsp_share >= 0)
        std::printf("board: %s: DSP %.0f%% of the time, main CPU and the rest %.0f%%\n", what,
                    100 * f.dsp_share, 100 * (1 - f.dsp_share));
    if (f.rollback_ms >= 0)
        std::printf(
            "board: %s: one %d-frame rollback with its snapshots: %.2f ms of CPU time (%.1f%% of the "
            "%.2f ms of real time it stands for)\n",
            what, kRollback, f.rollback_ms, f.rollback_ms / (kRollback * 16.95456) * 100,
            kRollback * 16.95456);
}

// Both skipping settings of one mode; false when the board does not start.
bool run_mode(const std::string& dir, uint64_t limit, bool busy, const std::string& only) {
    const std::string name = busy ? "busy cartridge, " : "";
    ZvIdleDetector detector = g_zv_idle_detector;
    Figures on, off;
    if (only != "off") {
        if (!run_once(dir, limit, busy, &on)) return false;
        print((name + "idle-loop skipping on").c_str(), on);
    }
    if (only != "on") {
        g_zv_idle_detector = nullptr;
        bool ok = run_once(dir, limit, busy, &off);
        g_zv_idle_detector = detector;
        if (!ok) return false;
        print((name + "idle-loop skipping off").c_str(), off);
    }
    if (only.empty()) {
        std::printf("board: %sskipping gives %.2fx the frames/s; pictures %s\n", name.c_str(),
                    off.cpu / on.cpu, on.checksum == off.checksum ? "identical" : "DIFFER");
        return on.checksum == off.checksum;
    }
    return true;
}

}  // namespace

// A third argument "on" or "off" runs only that setting, and only the
// cartridge as it is (for instruction counts under a profiler); "busy-on"
// and "busy-off" the same in the busy mode.
int main(int argc, char** argv) {
    std::string dir = argc > 1 ? argv[1] : ZV_CART_DIR;
    uint64_t limit = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 3600;
    std::string only = argc > 3 ? argv[3] : "";
    if (only == "on" || only == "off") return run_mode(dir, limit, false, only) ? 0 : 1;
    if (only == "busy-on" || only == "busy-off") return run_mode(dir, limit, true, only.substr(5)) ? 0 : 1;
    bool ok = run_mode(dir, limit, false, "");
    return run_mode(dir, limit, true, "") && ok ? 0 : 1;
}
