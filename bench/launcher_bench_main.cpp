// The launcher while an import runs on its worker: every frame drawn
// (poll, draw, present, as the launcher's loop does) is timed while the job
// scans and then installs a full-size disk image, and every change of the
// progress bar (stage or fraction) is timed too.
//   launcher_bench WORK_FOLDER
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "frontend/ui.h"
#include "gamedata/known.h"
#include "launcher/launcher_impl.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Times are in milliseconds. frames_ms sums only the drawing, while total_ms spans the whole watch
// with its sleeps.
struct Figures {
    int frames = 0;
    double longest_frame_ms = 0;
    double frames_ms = 0;
    double longest_progress_gap_ms = 0;
    double total_ms = 0;
};

// Draws frames while the job runs.
Figures watch(Launcher::Impl& s) {
    Figures f;
    const auto start = Clock::now();
    auto last_change = start;
    std::string stage = s.job.step();
    double progress = s.job.progress.load();
    while (s.job.running.load()) {
        const auto t0 = Clock::now();
        SDL_Event e;
        // Events are drained and dropped, so no input reaches the launcher while it is timed.
        while (SDL_PollEvent(&e)) {
        }
        s.poll_job();
        s.frame();
        SDL_RenderPresent(s.renderer);
        const auto t1 = Clock::now();
        f.longest_frame_ms = std::max(f.longest_frame_ms, ms(t1 - t0));
        f.frames_ms += ms(t1 - t0);
        ++f.frames;
        // Progress is sampled once per frame, after the present, so a gap is known only to within
        // one frame plus the sleep, and several changes between two samples count as one.
        const std::string now_stage = s.job.step();
        const double now_progress = s.job.progress.load();
        if (now_stage != stage || now_progress != progress) {
            f.longest_progress_gap_ms = std::max(f.longest_progress_gap_ms, ms(t1 - last_change));
            last_change = t1;
            stage = now_stage;
            progress = now_progress;
        }
        // Slept after t1, so the pause stays out of the frame times but is part of the gaps and
        // the total.
        SDL_Delay(15);
    }
    const auto end = Clock::now();
    // The stretch after the last change counts too: with changes at 100 and 400 ms and the end at
    // 1200 ms, the gaps are 100, 300 and 800, and 800 is kept.
    f.longest_progress_gap_ms = std::max(f.longest_progress_gap_ms, ms(end - last_change));
    f.total_ms = ms(end - start);
    return f;
}

void print(const char* what, const Figures& f) {
    std::printf(
        "%s: %.0f ms, %d frames, mean frame %.1f ms, longest frame %.1f ms, longest time without a progress "
        "change %.0f ms\n",
        what, f.total_ms, f.frames, f.frames ? f.frames_ms / f.frames : 0.0, f.longest_frame_ms,
        f.longest_progress_gap_ms);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const fs::path work = argv[1];
    const fs::path image = work / "files" / "zv.img";
    fs::create_directories(image.parent_path());
    {
        // The inner scope closes the stream, which writes the text out before the file is resized.
        std::ofstream out(image, std::ios::binary | std::ios::trunc);
        out << "Zorvath Rampart";
    }
    // Growing the file fills the rest with zeros, so the title at offset 0 is its only non-zero
    // data.
    fs::resize_file(image, kDiskBytes);

    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    SDL_Window* window = SDL_CreateWindow("launcher_bench", 0, 0, 960, 720, 0);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
    if (!renderer || !ui::init(window, renderer)) return 1;
    {
        // The block destroys this object before the interface, renderer and window it uses are
        // torn down.
        Launcher::Impl s(window, renderer, work / "data");
        s.screen = LauncherScreen::wizard_step3;  // the progress bar
        double idle_longest = 0, idle_total = 0;
        for (int i = 0; i < 30; ++i) {
            const auto t0 = Clock::now();
            s.poll_job();
            s.frame();
            SDL_RenderPresent(s.renderer);
            const double t = ms(Clock::now() - t0);
            idle_longest = std::max(idle_longest, t);
            idle_total += t;
        }
        std::printf("idle launcher frames (no job): mean %.1f ms, longest %.1f ms\n", idle_total / 30,
                    idle_longest);
        s.add_inputs({work / "files"});
        print("scan of a full-size disk image", watch(s));
        // The job may have finished after the last poll inside watch, so it is polled once more
        // before its result is used.
        s.poll_job();
        if (!s.found_pieces()) return 1;
        s.start_install();
        print("install of a full-size disk image", watch(s));
        s.poll_job();
        if (!s.job.ok()) {
            std::fprintf(stderr, "%s\n", s.job.error().c_str());
            return 1;
        }
    }
    ui::shutdown();
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
