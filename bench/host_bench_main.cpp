// The host on the test cartridge for 3,600 frames (or the number given):
// headless and unpaced,
// then with a window (any SDL video driver) and paced, timed from the
// host's own per-frame records.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "frontend/host.h"
#include "frontend/ini.h"
#include "frontend/pacing.h"

namespace {

int64_t g_frames = 3600;

bool run(const Ini& ini, bool headless, std::vector<Host::FrameStat>* stats, double* seconds) {
    Options opts;
    opts.headless = headless;
    opts.frames = g_frames;
    Host host;
    host.frame_stats_on = true;
    std::string err;
    if (!host.init(ini, opts, &err, nullptr, nullptr)) {
        std::fprintf(stderr, "host bench: %s\n", err.c_str());
        host.shutdown();
        return false;
    }
    uint64_t t0 = monotonic_ns();
    host.machine.run();
    *seconds = double(monotonic_ns() - t0) / 1e9;
    *stats = host.frame_stats;
    host.frame_stats_on = false;  // no report at shut-down
    host.shutdown();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "uso: host_bench <game.ini> [frames]\n");
        return 2;
    }
    if (argc > 2) g_frames = std::max<int64_t>(4, std::atoll(argv[2]));
    Ini ini;
    if (!ini.load(argv[1])) {
        std::fprintf(stderr, "host bench: no se pudo leer %s\n", argv[1]);
        return 1;
    }
    std::vector<Host::FrameStat> stats;
    double s = 0;
    if (!run(ini, true, &stats, &s)) return 1;
    double fps = double(g_frames) / s;
    std::printf("host headless unpaced: %lld frames in %.2f s = %.1f fps (%.2fx real time)\n",
                (long long)g_frames, s, fps, fps * double(Host::kFramePeriodNs) / 1e9);

    if (!run(ini, false, &stats, &s) || stats.size() < 2) return 1;
    // From the present of frame 60 (start-up lateness absorbed by then; the
    // middle frame in shorter runs) to the last: one frame period each when
    // paced.
    size_t n = stats.size();
    const size_t k = std::min<size_t>(60, n / 2);
    if (n <= k + 1) return 1;
    double span = double(stats[n - 1].t_presented - stats[k].t_presented);
    double want = double(n - 1 - k) * double(Host::kFramePeriodNs);
    // Gaps of more than five periods between presents mean the deadline
    // was missed by more than four: the clock restarted there.
    int restarts = 0;
    uint64_t max_gap = 0;
    for (size_t i = 1; i < n; ++i) {
        uint64_t gap = stats[i].t_presented - stats[i - 1].t_presented;
        max_gap = std::max(max_gap, gap);
        if (gap > Host::kLateResetNs + Host::kFramePeriodNs) ++restarts;
    }
    std::printf(
        "host windowed paced: %zu frames, %.3f fps (target %.3f), drift %+.2f ms over %zu periods; "
        "longest gap %.2f ms, %d clock restarts\n",
        n, double(n - 1 - k) * 1e9 / span, 1e9 / double(Host::kFramePeriodNs), (span - want) / 1e6, n - 1 - k,
        double(max_gap) / 1e6, restarts);
    return 0;
}
