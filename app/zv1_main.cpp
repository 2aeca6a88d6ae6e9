// Program entry of zv1: a run without options goes to the launcher, any
// other to the game runs of the command line. It sits above the front end
// and the launcher, which runs its games through run_game.
#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "frontend/ini.h"
#include "frontend/options.h"
#include "frontend/run_game.h"
#include "frontend/stop_signal.h"
#include "gamedata/paths.h"
#include "gamedata/write_signals.h"
#include "launcher/launcher.h"

namespace {

// The whole of main after the arguments were taken as UTF-8; returns the
// exit code.
int zv1_main(const std::vector<std::string>& args) {
    CommandLine cl = parse_command_line(args);
    switch (cl.kind) {
        case CommandLine::kLauncher:
            return run_launcher(cl.launcher_data);
        case CommandLine::kUsageOk:
            std::fputs(usage_text(), stdout);
            return 0;
        case CommandLine::kUsageFail:
            std::fputs(cl.message.c_str(), stderr);
            usage();
            return 1;
        case CommandLine::kFail:
            std::fputs(cl.message.c_str(), stderr);
            return 1;
        case CommandLine::kRun:
            break;
    }
    for (const std::string& note : cl.notes) std::fputs(note.c_str(), stderr);
    Options& opts = cl.opts;
    // With a data folder and no --config, that folder's own settings.
    opts.config = find_config(opts.config, cl.config_given ? std::string() : opts.data);
    Ini ini;
    std::string why;
    if (!ini.load(opts.config, &why)) {
        if (!why.empty())
            std::fprintf(stderr, "%s\n", why.c_str());
        else
            std::fprintf(stderr, "No encontré %s (copia config/game.example.ini a game.ini)\n",
                         opts.config.c_str());
        return 1;
    }
    if (cl.sessions >= 2 && !opts.headless) {
        std::fputs("--sessions solo con --headless\n", stderr);
        return 1;
    }
    // Caught from the first run to the end: a signal that comes once a run
    // has written its files (or between runs) ends the program as a quit
    // does, and the exit code still says how the runs went.
    stop_signal_install();
    stop_signal_running();
    for (int64_t i = 0; i < cl.sessions; ++i) {
        Options run = opts;
        if (cl.sessions != 1 && !run.screenshot.empty())
            run.screenshot = session_screenshot(run.screenshot, i);
        std::string err;
        bool stopped = false, told = false;
        if (run_game(run, ini, nullptr, nullptr, &err, &stopped, nullptr, &told)) {
            // An online match that ended short: its reason is on standard
            // error and was shown in the window already.
            if (told) return 1;
            std::fprintf(stderr, "Error: %s\n", err.c_str());
            stop_signal_restore();  // a signal ends the box below as it always did
            if (!opts.headless)
                SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Zorvath Rampart recomp", err.c_str(),
                                         nullptr);
            return 1;
        }
        if (stopped) break;  // closed, or stopped by a signal: no further runs
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // A write into a pipe whose reader has gone, or past a file-size limit,
    // fails and is reported instead of killing the program.
    ignore_write_signals();
    return zv1_main(utf8_args(argc, argv));
}
