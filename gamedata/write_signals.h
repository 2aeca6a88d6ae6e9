// The signals that a failed write would raise: a pipe whose reader has
// gone (SIGPIPE) and a file-size limit reached (SIGXFSZ). Both programs
// ignore them from their start, so that such a write fails with its reason
// (EPIPE, EFBIG) and is reported like any other failed write instead of
// killing the program with its files half written.
#pragma once

#include <spawn.h>

void ignore_write_signals();

// A program started from here begins with those signals at their default
// actions, as from a shell (an ignored signal would be inherited): sets
// them into `attr` for posix_spawn. False when the system refuses.
bool default_write_signals(posix_spawnattr_t* attr);
