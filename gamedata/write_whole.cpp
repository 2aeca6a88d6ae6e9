/*
 * Repeats write or pwrite, advancing the pointer, the remaining size and any offset together until
 * nothing is left; a size of 0 succeeds without a system call.
 */
#include "gamedata/write_whole.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>

bool write_whole(int fd, const void* data, size_t size, off_t offset) {
    const auto* at = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = offset >= 0 ? ::pwrite(fd, at, size, offset) : ::write(fd, at, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A return of 0 sets no errno, which callers read for their message.
            if (n == 0) errno = EIO;
            return false;
        }
        at += n;
        size -= size_t(n);
        if (offset >= 0) offset += n;
    }
    return true;
}
