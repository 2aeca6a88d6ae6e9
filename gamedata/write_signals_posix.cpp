// POSIX side of the write signals.
#include <signal.h>

#include "gamedata/write_signals.h"

namespace {

constexpr int kWriteSignals[] = {SIGPIPE, SIGXFSZ};

}  // namespace

void ignore_write_signals() {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (int sig : kWriteSignals) sigaction(sig, &ignore, nullptr);
}

bool default_write_signals(posix_spawnattr_t* attr) {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kWriteSignals) sigaddset(&set, sig);
    short flags = 0;
    // The set takes effect only with POSIX_SPAWN_SETSIGDEF, which is added to the flags already in
    // `attr` so that the caller's others survive; a default-signal set placed there earlier is
    // replaced. These calls return 0 on success.
    return posix_spawnattr_getflags(attr, &flags) == 0 && posix_spawnattr_setsigdefault(attr, &set) == 0 &&
           posix_spawnattr_setflags(attr, short(flags | POSIX_SPAWN_SETSIGDEF)) == 0;
}
