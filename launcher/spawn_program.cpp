/*
 * Starts a program found on the PATH with the signal attributes from default_write_signals; if
 * those cannot be set, nothing is started and EINVAL comes back.
 */
#include "launcher/spawn_program.h"

#include <cerrno>

#include "gamedata/write_signals.h"

extern char** environ;

int spawn_program(pid_t* pid, char* const argv[], const posix_spawn_file_actions_t* actions) {
    posix_spawnattr_t attr;
    if (int e = posix_spawnattr_init(&attr); e != 0) return e;
    const int started =
        default_write_signals(&attr) ? posix_spawnp(pid, argv[0], actions, &attr, argv, environ) : EINVAL;
    posix_spawnattr_destroy(&attr);
    return started;
}
