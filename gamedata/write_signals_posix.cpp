// POSIX side of the write signals.
#include <signal.h>

#include "gamedata/write_signals.h"

void ignore_write_signals() {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    sigaction(SIGXFSZ, &ignore, nullptr);
}
