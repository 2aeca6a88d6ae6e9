// The in-game menu over the game in a 960x720 window (run it with the
// software renderer): what a presented frame costs with and without the
// menu, per tab, how many frames the frame loop presents per second while
// the menu holds the game, and the game's own rate, paced, with a toast
// drawn over it all the time (the one piece of the interface shown while
// the game runs).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "frontend/host.h"
#include "frontend/ini.h"
#include "frontend/pacing.h"
#include "frontend/ui.h"

namespace {

// Presented frames per median (the second argument; the game runs twice as
// many frames and the held menu a matching share of two seconds).
int g_frames = 300;

// A host that keeps a toast on the screen.
class ToastHost : public Host {
  public:
    FrameAction on_vblank(const uint16_t* frame, InputFrame& in) override {
        if (machine.frame % 60 == 0) ui::toast("Slot 3 selected");
        return Host::on_vblank(frame, in);
    }
};

// Median milliseconds of `n` calls of `fn`; the fastest in `best`.
template <typename Fn>
double median_ms(int n, Fn fn, double* best = nullptr) {
    std::vector<double> ms;
    for (int i = 0; i < n; ++i) {
        uint64_t t0 = monotonic_ns();
        fn();
        ms.push_back(double(monotonic_ns() - t0) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    if (best) *best = ms[0];
    return ms[ms.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: menu_bench game.ini [frames]\n");
        return 2;
    }
    if (argc > 2) g_frames = std::max(1, std::atoi(argv[2]));
    const int64_t game_frames = 2 * int64_t(g_frames);
    const uint64_t hold_ns = 2000000000ull * uint64_t(g_frames) / 300;
    Ini ini;
    if (!ini.load(argv[1])) return 1;
    Options opts;
    auto first = std::make_unique<Host>();  // ends before the running game's host starts its board
    Host& host = *first;
    std::string err;
    if (!host.init(ini, opts, &err, nullptr, nullptr) || !ui::ready()) {
        std::fprintf(stderr, "menu bench: %s\n", err.empty() ? "no interface" : err.c_str());
        host.shutdown();
        return 1;
    }
    SDL_SetWindowSize(host.window, 960, 720);
    SDL_PumpEvents();
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(host.renderer, &w, &h);
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(host.renderer, &info);
    std::vector<uint16_t> frame(320 * 240);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint16_t(i * 7);
    host.save_slot(9);  // the Save states tab then shows a picture

    double game = median_ms(g_frames, [&] { host.present(frame.data()); });
    std::printf("menu over the game, %dx%d, renderer %s, median of %d presented frames:\n", w, h, info.name,
                g_frames);
    std::printf("  game alone                 %6.3f ms per frame\n", game);
    const char* const kTabs[] = {"video and sound", "controls", "game", "save states"};
    host.open_menu();
    for (int tab = 0; tab < 4; ++tab) {
        host.menu_tab = MenuTab(tab);
        for (int i = 0; i < 3; ++i) host.present(frame.data());
        double with = median_ms(g_frames, [&] { host.present(frame.data()); });
        // The menu frame alone (interface frame and its drawing), without the
        // game picture and the present.
        double best = 0;
        double menu = median_ms(
            g_frames, [&] { host.menu_draw(); }, &best);
        std::printf("  menu tab %-17s %6.3f ms per frame, menu drawing alone %6.3f ms (fastest %.3f)\n",
                    kTabs[tab], with, menu, best);
    }
    host.menu_open = false;
    ui::toast("Saved to slot 10");
    double toast = median_ms(g_frames, [&] { host.present(frame.data()); });
    std::printf("  game with a toast          %6.3f ms per frame\n", toast);
    host.open_menu();
    // The frame loop holds the game while the menu is open, presenting the
    // frozen picture with the menu about every 16 ms.
    uint64_t t0 = monotonic_ns();
    int presents = 0;
    while (monotonic_ns() - t0 < hold_ns || presents == 0) {
        host.present(frame.data());
        SDL_Delay(16);
        ++presents;
    }
    std::printf("  frame loop with the menu open: %.1f presented frames per second (game held)\n",
                presents / (double(monotonic_ns() - t0) / 1e9));
    host.menu_open = false;
    host.settings_path.clear();  // leave the bench's game.ini alone
    host.shutdown();
    first.reset();  // one board per process

    ToastHost running;
    opts.frames = game_frames;
    if (!running.init(ini, opts, &err, nullptr, nullptr)) return 1;
    SDL_SetWindowSize(running.window, 960, 720);
    uint64_t g0 = monotonic_ns();
    running.machine.run();
    double s = double(monotonic_ns() - g0) / 1e9;
    std::printf("  game running, paced, toast always shown: %lld frames in %.2f s = %.2f frames per second\n",
                static_cast<long long>(game_frames), s, double(game_frames) / s);
    running.settings_path.clear();
    running.shutdown();
    return 0;
}
