// Game runs, from the command line or from the launcher.
#include "frontend/run_game.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include "board/cpu_rec.h"
#include "frontend/host.h"
#include "frontend/ini.h"
#include "frontend/stop_signal.h"
#include "gamedata/paths.h"

bool RunOutcome::failed(std::string* why, bool* told) const {
    std::string text = error;
    if (!output_errors.empty()) text += (text.empty() ? "" : "; ") + output_errors;
    const bool only_match = text.empty() && !match_lost.empty();
    if (only_match) text = match_lost;
    if (told) *told = only_match;
    if (why) *why = text;
    return !text.empty();
}

bool run_game(const Options& opts, const Ini& ini, SDL_Window* window, SDL_Renderer* renderer,
              std::string* err, bool* quit_all, std::string* notice, bool* told) {
    if (told) *told = false;
    auto host = std::make_unique<Host>();
    // Installed before the host starts SDL, so that SDL keeps these instead
    // of its own; they stay until the shut-down is complete.
    stop_signal_install();
    // Memory that cannot be had at start-up (beyond the board's own parts,
    // which name themselves) ends the start with a message, as any failure.
    bool started = false;
    try {
        started = host->init(ini, opts, err, window, renderer);
    } catch (const std::bad_alloc&) {
        if (err) *err = "memoria insuficiente para arrancar la partida";
    }
    if (!started) {
        // Quitting while online play was connecting, or a signal that broke
        // off a wait of the start-up, is the user's choice, not a failure.
        const bool net_cancelled = host->outcome.net_cancelled;
        bool stopped = !net_cancelled && stop_requested();
        bool cancelled = net_cancelled || stopped;
        if (stopped) host->quit_all = true;
        if (cancelled && quit_all) *quit_all = host->quit_all;
        host->shutdown();
        stop_signal_restore();
        if (net_cancelled) std::fprintf(stderr, "[net] %s\n", err ? err->c_str() : "");
        return !cancelled;
    }
    stop_signal_running();
    if (const char* env = std::getenv("ZV_OPSTATS")) {
        long long from = 0, to = 0;
        if (std::sscanf(env, "%lld:%lld", &from, &to) == 2) {
            g_ops_from = from;
            g_ops_to = to;
        }
    }
    // The run's last disk writes: a run that could not keep them failed.
    std::string disk_err;
    try {
        if (!host->machine.run() && !host->machine.wait_overlay(&disk_err)) {
            std::string why = "no se guardaron las escrituras del disco en " + host->machine.overlay_path() +
                              ": " + disk_err;
            host->fail_run(why);
        }
    } catch (const std::bad_alloc&) {
        // A snapshot or a state load that found no memory, mid-frame: the
        // board is not in a state worth keeping, so nothing of it is
        // written (the overlay keeps its last complete flush).
        host->fail_run("memoria insuficiente para una instantánea o la carga de un estado de la partida");
    }
    if (g_ops_from >= 0) zv_opstats_dump();
    if (quit_all) *quit_all = host->quit_all;
    if (notice) *notice = host->outcome.end_notice;
    host->shutdown();
    stop_signal_restore();
    // The run's result, from its outcome alone.
    std::string why;
    if (!host->outcome.failed(&why, told)) return false;
    if (err) *err = why;
    return true;
}

std::string config_path(const std::string& data_folder) {
    return path_to_utf8(path_from_utf8(data_folder) / "config" / "game.ini");
}
