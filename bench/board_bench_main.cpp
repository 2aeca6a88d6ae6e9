// Runs the test cartridge headless for one emulated minute (3,600 frames)
// and prints how many emulated frames per second of host time that took.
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

}  // namespace

int main(int argc, char** argv) {
    std::string dir = argc > 1 ? argv[1] : ZV_CART_DIR;
    CountingHost host;
    if (argc > 2) host.limit = std::strtoull(argv[2], nullptr, 10);
    MachinePaths paths = cart_paths(dir);
    auto m = std::make_unique<Machine>();
    std::string err;
    if (!m->init(paths, &host, &err)) {
        std::fprintf(stderr, "Error: %s\n", err.c_str());
        return 1;
    }
    auto t0 = std::chrono::steady_clock::now();
    m->run();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    double fps = double(host.frames) / s;
    std::printf("board: %llu frames in %.3f s of host time: %.1f emulated frames/s (%.2fx real time)\n",
                (unsigned long long)host.frames, s, fps, fps / (1e9 / 16954560.0));
    std::printf("board: %.1f M emulated CPU cycles/s, picture checksum %016llx\n",
                double(m->executed()) / s / 1e6, (unsigned long long)host.checksum);
    return 0;
}
