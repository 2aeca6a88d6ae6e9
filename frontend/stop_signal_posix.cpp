// POSIX side of the stop request: sigaction handlers that set one flag.
#include <signal.h>

#include "frontend/stop_signal.h"

namespace {

volatile sig_atomic_t g_stop = 0;
struct sigaction g_old_int, g_old_term;
bool g_installed = false;

void on_stop(int sig) {
    if (g_stop) {
        // Asked twice: the run is stuck somewhere; end with the default action.
        signal(sig, SIG_DFL);
        raise(sig);
        return;
    }
    g_stop = 1;
}

}  // namespace

void stop_signal_install() {
    g_stop = 0;
    if (g_installed) return;
    struct sigaction sa = {};
    sa.sa_handler = on_stop;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, &g_old_int);
    sigaction(SIGTERM, &sa, &g_old_term);
    g_installed = true;
}

void stop_signal_restore() {
    if (!g_installed) return;
    sigaction(SIGINT, &g_old_int, nullptr);
    sigaction(SIGTERM, &g_old_term, nullptr);
    g_installed = false;
}

bool stop_requested() {
    return g_stop != 0;
}
