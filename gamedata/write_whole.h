// Writing all of a buffer through a file descriptor: a write that a signal
// interrupts, or that takes only part of the bytes, is taken up again where
// it stopped.
#pragma once

#include <sys/types.h>

#include <cstddef>

// Writes all `size` bytes of `data` to `fd`: at its position, or, when
// `offset` is 0 or more, at that offset without moving the position. False
// with errno on the first failure (EIO for a write that took nothing; EPIPE
// for a pipe whose reader has gone, as SIGPIPE is ignored).
bool write_whole(int fd, const void* data, size_t size, off_t offset = -1);
