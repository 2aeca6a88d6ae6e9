// A game start from a full data folder, timed: the whole headless start-up
// (Host::init, which finds the folder, puts it right, checks its files
// against the library and loads the board) and, apart, the check of the
// installed files alone (sizes and presence, the ROMs' CRC-32 as loaded).
// CPU time beside wall time, medians over the repeats.
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "frontend/host.h"
#include "frontend/ini.h"
#include "frontend/library_files.h"
#include "gamedata/library_check.h"
#include "gamedata/paths.h"

namespace {

struct Times {
    double wall_ms, cpu_ms;
};

double now_ms(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

template <class F>
Times timed(F&& f) {
    const double w = now_ms(CLOCK_MONOTONIC), c = now_ms(CLOCK_PROCESS_CPUTIME_ID);
    f();
    return {now_ms(CLOCK_MONOTONIC) - w, now_ms(CLOCK_PROCESS_CPUTIME_ID) - c};
}

Times median(std::vector<Times> v) {
    auto mid = [&](auto key) {
        std::sort(v.begin(), v.end(), [&](const Times& a, const Times& b) { return key(a) < key(b); });
        return key(v[v.size() / 2]);
    };
    const double wall = mid([](const Times& t) { return t.wall_ms; });
    const double cpu = mid([](const Times& t) { return t.cpu_ms; });
    return {wall, cpu};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "uso: start_bench <carpeta de datos> [repeticiones]\n");
        return 2;
    }
    const std::string data = argv[1];
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    Ini ini;
    ini.load_text("[audio]\nenabled = 0\n", data + "/config/game.ini");
    std::vector<Times> starts, checks;
    for (int i = 0; i < repeats; i++) {
        Options opts;
        opts.headless = true;
        opts.data = data;
        opts.frames = 1;
        Host host;
        std::string err;
        bool ok = false;
        starts.push_back(timed([&] { ok = host.init(ini, opts, &err, nullptr, nullptr); }));
        if (!ok) {
            std::fprintf(stderr, "start bench: %s\n", err.c_str());
            host.shutdown();
            return 1;
        }
        // The check alone, on the same folder and the bytes the board loaded.
        Library lib;
        if (!load_library(path_from_utf8(data), &lib, &err)) return 1;
        std::string fault;
        checks.push_back(timed([&] {
            fault = library_fault(lib, LibraryCheck::sizes);
            if (fault.empty())
                fault = loaded_rom_fault(data, host.data_rom_crcs, host.machine.rom,
                                         host.machine.dcs.rom_bytes());
        }));
        if (!fault.empty()) {
            std::fprintf(stderr, "start bench: %s\n", fault.c_str());
            return 1;
        }
        host.shutdown();
    }
    const Times s = median(starts), c = median(checks);
    std::printf(
        "game start of a full data folder (Host::init, headless): wall %.2f ms, cpu %.2f ms (median of %d)\n",
        s.wall_ms, s.cpu_ms, repeats);
    std::printf("  of which the installed-files check: wall %.2f ms, cpu %.2f ms\n", c.wall_ms, c.cpu_ms);
    return 0;
}
