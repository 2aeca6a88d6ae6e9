// While an import runs, SIGTERM, SIGHUP and SIGINT ask it to stop at its
// next safe point (gamedata/stop_request.h) instead of ending the program
// in the middle of a write. A signal that the program was started with
// ignored (nohup) stays ignored; a stop signal that was blocked is
// unblocked, so that one already pending is heard at once.
#pragma once

#include <signal.h>

class StopSignals {
  public:
    StopSignals();
    ~StopSignals();  // the earlier handling and mask come back
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

  private:
    static constexpr int kSignals[3] = {SIGTERM, SIGHUP, SIGINT};
    struct sigaction before_[3] = {};
    sigset_t mask_before_ = {};
};

// "SIGTERM", "SIGHUP", "SIGINT"; "una señal" for any other.
const char* stop_signal_name(int signal);
