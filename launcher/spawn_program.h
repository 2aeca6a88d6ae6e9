// Starting a desktop program (the opener, the file dialogs) directly, with
// no shell: argv[0] is looked for on the PATH, and the program begins with
// the default action of every signal this one ignores for its own writes.
#pragma once

#include <spawn.h>
#include <sys/types.h>

// posix_spawnp's result: 0 when started (*pid set), else the error number.
// `actions` may be null.
int spawn_program(pid_t* pid, char* const argv[], const posix_spawn_file_actions_t* actions);
