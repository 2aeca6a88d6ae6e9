// POSIX side of the stop request: sigaction handlers that count the
// signals and say what each one does.
#include <signal.h>
#include <unistd.h>

#include "frontend/stop_signal.h"

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kCount = int(sizeof kStopSignals / sizeof kStopSignals[0]);

volatile sig_atomic_t g_stops = 0;  // signals since the outermost install
struct sigaction g_old[kCount];
int g_depth = 0;  // installs not yet restored

template <size_t N>
void say(const char (&line)[N]) {
    ssize_t ignored = write(STDERR_FILENO, line, N - 1);
    (void)ignored;
}

void on_stop(int sig) {
    // Every stop signal is blocked while this runs, so the count never races.
    const sig_atomic_t n = g_stops + 1;
    g_stops = n;
    if (n == 1) {
        say("[zv1] parada pedida: se guardan los archivos y se sale\n");
    } else if (n == 2) {
        say("[zv1] ya se está saliendo: se esperan las últimas escrituras (otra señal sale sin esperar)\n");
    } else {
        // Asked three times: the run is stuck somewhere; end with the default action.
        signal(sig, SIG_DFL);
        raise(sig);
    }
}

// The handlers; `restart` lets an interrupted call go on (SA_RESTART).
void set_handlers(bool restart, bool keep_old) {
    struct sigaction sa = {};
    sa.sa_handler = on_stop;
    sigemptyset(&sa.sa_mask);
    for (int sig : kStopSignals) sigaddset(&sa.sa_mask, sig);
    sa.sa_flags = restart ? SA_RESTART : 0;
    for (int i = 0; i < kCount; ++i) sigaction(kStopSignals[i], &sa, keep_old ? &g_old[i] : nullptr);
}

}  // namespace

void stop_signal_install() {
    if (g_depth == 0) g_stops = 0;
    set_handlers(false, g_depth == 0);
    ++g_depth;
}

void stop_signal_running() {
    if (g_depth > 0) set_handlers(true, false);
}

void stop_signal_restore() {
    if (g_depth == 0) return;
    if (--g_depth > 0) {
        // An outer holder (the program's own end) keeps the signals caught.
        set_handlers(true, false);
        return;
    }
    for (int i = 0; i < kCount; ++i) sigaction(kStopSignals[i], &g_old[i], nullptr);
}

bool stop_requested() {
    return g_stops != 0;
}
