// Runs the test cartridge headless for one emulated minute (3,600 frames),
// with idle-loop skipping on and then off, and prints how many emulated
// frames per second of host time each took.
//   board_bench [cartridge dir] [frames]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/cart_paths.h"
#include "board/machine.h"

namespace {

class CountingHost : public MachineHost {
  public:
    uint64_t frames = 0;
    uint64_t limit = 3600;
    uint64_t checksum = 0;
    FrameAction on_vblank(const uint16_t* frame, InputFrame& in) override {
        checksum = checksum * 31 + frame[1] + frame[320 * 120 + 160];
        in.p1 = ~uint32_t(frames & 0xFFF);
        if (++frames >= limit) return FrameAction::Quit;
        return FrameAction::Continue;
    }
};

struct Figures {
    double seconds = 0;
    uint64_t frames = 0, cycles = 0, checksum = 0;
};

// One run of the cartridge on a fresh board; false when it does not start.
bool run_once(const std::string& dir, uint64_t limit, Figures* out) {
    CountingHost host;
    host.limit = limit;
    auto m = std::make_unique<Machine>();
    std::string err;
    if (!m->init(cart_paths(dir), &host, &err)) {
        std::fprintf(stderr, "Error: %s\n", err.c_str());
        return false;
    }
    auto t0 = std::chrono::steady_clock::now();
    m->run();
    out->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    out->frames = host.frames;
    out->cycles = m->executed();
    out->checksum = host.checksum;
    return true;
}

void print(const char* what, const Figures& f) {
    double fps = double(f.frames) / f.seconds;
    std::printf("board: %s: %llu frames in %.3f s of host time: %.1f emulated frames/s (%.2fx real time)\n",
                what, (unsigned long long)f.frames, f.seconds, fps, fps / (1e9 / 16954560.0));
    std::printf("board: %s: %.1f M emulated CPU cycles/s, picture checksum %016llx\n", what,
                double(f.cycles) / f.seconds / 1e6, (unsigned long long)f.checksum);
}

}  // namespace

// The cartridge with idle-loop skipping on, then off, in one run; a third
// argument "on" or "off" runs only that one (for instruction counts under a
// profiler).
int main(int argc, char** argv) {
    std::string dir = argc > 1 ? argv[1] : ZV_CART_DIR;
    uint64_t limit = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 3600;
    bool only_on = argc > 3 && std::string(argv[3]) == "on";
    bool only_off = argc > 3 && std::string(argv[3]) == "off";
    ZvIdleDetector detector = g_zv_idle_detector;
    Figures on, off;
    if (only_off) {
        g_zv_idle_detector = nullptr;
        if (!run_once(dir, limit, &off)) return 1;
        print("idle-loop skipping off", off);
        return 0;
    }
    if (!run_once(dir, limit, &on)) return 1;
    if (only_on) {
        print("idle-loop skipping on", on);
        return 0;
    }
    g_zv_idle_detector = nullptr;
    if (!run_once(dir, limit, &off)) return 1;
    g_zv_idle_detector = detector;
    print("idle-loop skipping on", on);
    print("idle-loop skipping off", off);
    std::printf("board: skipping gives %.2fx the frames/s; pictures %s\n", off.seconds / on.seconds,
                on.checksum == off.checksum ? "identical" : "DIFFER");
    return on.checksum == off.checksum ? 0 : 1;
}
