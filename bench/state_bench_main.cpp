// Times what online play and the save slots ask of the board's state: a
// snapshot capture per frame (into a reused snapshot, with the disk overlay
// unchanged and after a sector write), a restore, and a state file saved
// and loaded.
//   state_bench [cartridge dir] [repetitions]
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/cart_paths.h"
#include "board/machine.h"

namespace {

class FramesHost : public MachineHost {
  public:
    uint64_t limit = 120;
    FrameAction on_vblank(const uint16_t*, InputFrame& in) override {
        in.p1 = ~uint32_t(++frames & 0xFFF);
        return frames >= limit ? FrameAction::Quit : FrameAction::Continue;
    }
    uint64_t frames = 0;
};

// Mean microseconds per call of f over n calls, of CPU time and of wall time.
struct Us {
    double cpu, wall;
};
Us time_us(int n, const std::function<void()>& f) {
    auto t0 = std::chrono::steady_clock::now();
    std::clock_t c0 = std::clock();
    for (int i = 0; i < n; i++) f();
    double cpu = double(std::clock() - c0) / CLOCKS_PER_SEC * 1e6 / n;
    auto t1 = std::chrono::steady_clock::now();
    return {cpu, std::chrono::duration<double, std::micro>(t1 - t0).count() / n};
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir = argc > 1 ? argv[1] : ZV_CART_DIR;
    int reps = argc > 2 ? std::atoi(argv[2]) : 200;
    if (reps < 1) reps = 1;
    MachinePaths paths = cart_paths(dir);
    FramesHost host;
    auto m = std::make_unique<Machine>();
    std::string err;
    if (!m->init(paths, &host, &err)) {
        std::fprintf(stderr, "Error: %s\n", err.c_str());
        return 1;
    }
    m->run();
    // An overlay of 64 sectors, as a game's settings and scores might hold.
    std::vector<uint8_t> sector(512, 0x5A);
    for (uint32_t lba = 100; lba < 164; lba++) m->disk.write(lba, sector.data());

    Machine::Snapshot snap;
    m->snapshot(snap);  // first capture allocates
    Us capture = time_us(reps, [&] { m->snapshot(snap); });
    uint32_t lba = 100;
    Us capture_written = time_us(reps, [&] {
        m->disk.write(lba++ % 64 + 100, sector.data());
        m->snapshot(snap);
    });
    Machine::Snapshot other;
    m->snapshot(other);
    bool flip = false;
    // Alternating two snapshots of different overlays: every restore copies it.
    m->disk.write(200, sector.data());
    m->snapshot(snap);
    Us restore = time_us(reps, [&] {
        m->restore(flip ? snap : other);
        flip = !flip;
    });
    Us restore_same = time_us(reps, [&] { m->restore(snap); });

    // The state file, in a folder of its own.
    std::string folder = (std::filesystem::temp_directory_path() / "zv_state_bench.XXXXXX").string();
    if (!mkdtemp(folder.data())) {
        std::perror("state_bench: mkdtemp");
        return 1;
    }
    const std::string path = folder + "/state_bench.zv1";
    int file_reps = reps < 20 ? reps : 20;
    bool saved = true, loaded = true;
    Us save = time_us(file_reps, [&] { saved = saved && m->save_state(path); });
    Us load = time_us(file_reps, [&] { loaded = loaded && m->load_state(path); });
    std::filesystem::remove_all(folder);
    if (!saved || !loaded) {
        std::fprintf(stderr, "Error: state file %s\n", saved ? "not loaded" : "not saved");
        return 1;
    }

    std::printf("snapshot bytes          %zu (+ overlay of %zu sectors)\n",
                snap.ram1.size() + snap.ram2.size() + snap.dcs.size() + sizeof snap.cpu + sizeof snap.ide,
                snap.overlay.size());
    std::printf("snapshot, same overlay  %8.1f us CPU (%8.1f us wall)\n", capture.cpu, capture.wall);
    std::printf("snapshot, after a write %8.1f us CPU (%8.1f us wall)\n", capture_written.cpu,
                capture_written.wall);
    std::printf("restore, other overlay  %8.1f us CPU (%8.1f us wall)\n", restore.cpu, restore.wall);
    std::printf("restore, same overlay   %8.1f us CPU (%8.1f us wall)\n", restore_same.cpu,
                restore_same.wall);
    std::printf("save_state              %8.1f us CPU (%8.1f us wall)\n", save.cpu, save.wall);
    std::printf("load_state              %8.1f us CPU (%8.1f us wall)\n", load.cpu, load.wall);
    return 0;
}
