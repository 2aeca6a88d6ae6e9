// Game runs and the program entry of zv1.
#include "frontend/run_game.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "board/cpu_rec.h"
#include "frontend/host.h"
#include "frontend/ini.h"
#include "frontend/launcher_entry.h"
#include "frontend/stop_signal.h"
#include "gamedata/paths.h"

bool run_game(const Options& opts, const Ini& ini, SDL_Window* window, SDL_Renderer* renderer,
              std::string* err, bool* quit_all, std::string* notice) {
    auto host = std::make_unique<Host>();
    // Installed before the host starts SDL, so that SDL keeps these instead
    // of its own; they stay until the shut-down is complete.
    stop_signal_install();
    if (!host->init(ini, opts, err, window, renderer)) {
        // Quitting while online play was connecting is the user's choice,
        // not a failure.
        bool cancelled = host->net_cancelled;
        if (cancelled && quit_all) *quit_all = host->quit_all;
        host->shutdown();
        stop_signal_restore();
        if (cancelled) std::fprintf(stderr, "[net] %s\n", err ? err->c_str() : "");
        return !cancelled;
    }
    if (const char* env = std::getenv("ZV_OPSTATS")) {
        long long from = 0, to = 0;
        if (std::sscanf(env, "%lld:%lld", &from, &to) == 2) {
            g_ops_from = from;
            g_ops_to = to;
        }
    }
    // The run's last disk writes: a run that could not keep them failed.
    std::string disk_err;
    if (!host->machine.run() && !host->machine.disk.wait_overlay(&disk_err)) {
        std::string why = "no se guardaron las escrituras del disco en " + host->machine.disk.overlay_path +
                          ": " + disk_err;
        host->run_error += host->run_error.empty() ? why : "; " + why;
    }
    if (g_ops_from >= 0) zv_opstats_dump();
    if (quit_all) *quit_all = host->quit_all;
    if (notice) *notice = host->end_notice;
    host->shutdown();
    stop_signal_restore();
    if (host->run_error.empty()) return false;
    if (err) *err = host->run_error;
    return true;
}

std::string config_path(const std::string& data_folder) {
    return path_to_utf8(path_from_utf8(data_folder) / "config" / "game.ini");
}

int zv1_main(const std::vector<std::string>& args) {
    CommandLine cl = parse_command_line(args);
    switch (cl.kind) {
        case CommandLine::kLauncher:
            return run_launcher(cl.launcher_data);
        case CommandLine::kUsageOk:
            usage();
            return 0;
        case CommandLine::kUsageFail:
            usage();
            return 1;
        case CommandLine::kFail:
            std::fputs(cl.message.c_str(), stderr);
            return 1;
        case CommandLine::kRun:
            break;
    }
    Options& opts = cl.opts;
    opts.config = find_config(opts.config);
    Ini ini;
    if (!ini.load(opts.config)) {
        std::fprintf(stderr, "No encontré %s (copia config/game.example.ini a game.ini)\n",
                     opts.config.c_str());
        return 1;
    }
    if (cl.sessions >= 2 && !opts.headless) {
        std::fputs("--sessions solo con --headless\n", stderr);
        return 1;
    }
    for (int64_t i = 0; i < cl.sessions; ++i) {
        Options run = opts;
        if (cl.sessions != 1 && !run.screenshot.empty())
            run.screenshot = session_screenshot(run.screenshot, i);
        std::string err;
        bool stopped = false;
        if (run_game(run, ini, nullptr, nullptr, &err, &stopped)) {
            std::fprintf(stderr, "Error: %s\n", err.c_str());
            if (!opts.headless)
                SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Zorvath Rampart recomp", err.c_str(),
                                         nullptr);
            return 1;
        }
        if (stopped) break;  // closed, or stopped by a signal: no further runs
    }
    return 0;
}
