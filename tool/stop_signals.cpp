#include "tool/stop_signals.h"

#include "gamedata/stop_request.h"

namespace {

extern "C" void on_stop_signal(int signal) {
    request_stop(signal);  // a lock-free atomic store: safe in a handler
}

}  // namespace

StopSignals::StopSignals() {
    sigset_t stops;
    sigemptyset(&stops);
    for (int s : kSignals) sigaddset(&stops, s);
    struct sigaction on = {};
    on.sa_handler = on_stop_signal;
    on.sa_mask = stops;        // one handler at a time
    on.sa_flags = SA_RESTART;  // reads and writes go on; the loops poll
    for (int i = 0; i < 3; i++) {
        sigaction(kSignals[i], nullptr, &before_[i]);
        if (before_[i].sa_handler != SIG_IGN) sigaction(kSignals[i], &on, nullptr);
    }
    sigprocmask(SIG_UNBLOCK, &stops, &mask_before_);
}

StopSignals::~StopSignals() {
    for (int i = 0; i < 3; i++) sigaction(kSignals[i], &before_[i], nullptr);
    sigprocmask(SIG_SETMASK, &mask_before_, nullptr);
}

const char* stop_signal_name(int signal) {
    switch (signal) {
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        case SIGINT:
            return "SIGINT";
    }
    return "una señal";
}
