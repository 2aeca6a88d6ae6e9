// POSIX side of the stop request: sigaction handlers that count the
// signals and say what each one does.
#include <signal.h>
#include <unistd.h>

#include "frontend/stop_signal.h"

namespace {

volatile sig_atomic_t g_stops = 0;  // signals since the install
struct sigaction g_old_int, g_old_term;
bool g_installed = false;

template <size_t N>
void say(const char (&line)[N]) {
    ssize_t ignored = write(STDERR_FILENO, line, N - 1);
    (void)ignored;
}

void on_stop(int sig) {
    // Both signals are blocked while this runs, so the count never races.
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
void set_handlers(bool restart) {
    struct sigaction sa = {};
    sa.sa_handler = on_stop;
    sigemptyset(&sa.sa_mask);
    sigaddset(&sa.sa_mask, SIGINT);
    sigaddset(&sa.sa_mask, SIGTERM);
    sa.sa_flags = restart ? SA_RESTART : 0;
    sigaction(SIGINT, &sa, g_installed ? nullptr : &g_old_int);
    sigaction(SIGTERM, &sa, g_installed ? nullptr : &g_old_term);
    g_installed = true;
}

}  // namespace

void stop_signal_install() {
    g_stops = 0;
    set_handlers(false);
}

void stop_signal_running() {
    if (g_installed) set_handlers(true);
}

void stop_signal_restore() {
    if (!g_installed) return;
    sigaction(SIGINT, &g_old_int, nullptr);
    sigaction(SIGTERM, &g_old_term, nullptr);
    g_installed = false;
}

bool stop_requested() {
    return g_stops != 0;
}
