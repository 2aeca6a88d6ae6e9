// POSIX side of the path helpers: native paths are already UTF-8 bytes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "gamedata/paths.h"

namespace {

// errno for an entry that is there but is no regular file.
int not_regular_errno(mode_t mode) {
    return S_ISDIR(mode) ? EISDIR : EINVAL;
}

// Opens without waiting an entry that is a regular file (with `pipe_ok`, a
// pipe too): the entry is looked at before it is opened, so a device is
// never opened, and the opened file again, as it may have been replaced in
// between. A missing entry is an error unless `flags` create it. -1 with
// errno otherwise.
int open_checked(const char* name, int flags, bool pipe_ok) {
    auto accepted = [pipe_ok](mode_t m) { return S_ISREG(m) || (pipe_ok && S_ISFIFO(m)); };
    struct stat st;
    const bool there = ::stat(name, &st) == 0;
    if (!there && !(flags & O_CREAT)) return -1;
    if (there && !accepted(st.st_mode)) {
        errno = not_regular_errno(st.st_mode);
        return -1;
    }
    const int fd = ::open(name, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    const bool looked = ::fstat(fd, &st) == 0;
    if (!looked || !accepted(st.st_mode)) {
        const int e = looked ? not_regular_errno(st.st_mode) : errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) (void)::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

// A regular file opened for reading.
int open_regular(const char* name) {
    return open_checked(name, O_RDONLY, false);
}

// A regular file opened (created when missing, per `mode`) for writing;
// with `pipe_ok` a pipe that a program already reads is taken too (one that
// nobody reads fails at once with ENXIO).
int open_regular_for_writing(const char* name, const char* mode, bool pipe_ok) {
    int flags = std::strchr(mode, '+') ? O_RDWR : O_WRONLY;
    if (mode[0] == 'w') flags |= O_CREAT | O_TRUNC;
    if (mode[0] == 'a') flags |= O_CREAT | O_APPEND;
    if (std::strchr(mode, 'x')) flags |= O_EXCL;
    return open_checked(name, flags, pipe_ok);
}

FILE* stream_of(int fd, const char* mode, const char* name, bool created) {
    if (fd < 0) return nullptr;
    FILE* f = ::fdopen(fd, mode);
    if (!f) {
        const int e = errno;
        ::close(fd);
        if (created) ::unlink(name);
        errno = e;
    }
    return f;
}

FILE* open_for_writing(const std::filesystem::path& path, const char* mode, bool pipe_ok) {
    // fdopen takes the mode without the exclusive-create mark.
    std::string plain;
    for (const char* m = mode; *m; ++m)
        if (*m != 'x') plain += *m;
    return stream_of(open_regular_for_writing(path.c_str(), mode, pipe_ok), plain.c_str(), path.c_str(),
                     false);
}

}  // namespace

FILE* fopen_u(const std::filesystem::path& path, const char* mode) {
    const bool read_only = mode[0] == 'r' && !std::strchr(mode, '+');
    if (!read_only) return open_for_writing(path, mode, false);
    return stream_of(open_regular(path.c_str()), mode, path.c_str(), false);
}

FILE* fopen_output(const std::filesystem::path& path) {
    return open_for_writing(path, "wb", true);
}

FILE* fopen_fresh(const std::filesystem::path& path) {
    const char* name = path.c_str();
    // Whatever stands at the name goes, unless it is a folder (unlink never
    // removes one); the exclusive create then fails on anything still there.
    const bool folder = ::unlink(name) != 0 && (errno == EISDIR || errno == EPERM);
    const int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST && folder) errno = EISDIR;  // what is in the way, told as such
    return stream_of(fd, "wb", name, true);
}

std::filesystem::path path_from_utf8(const std::string& text) {
    return std::filesystem::path(text);
}

std::string path_to_utf8(const std::filesystem::path& path) {
    return path.native();
}

std::filesystem::path exe_dir() {
    char buf[PATH_MAX + 1];
    ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
    if (n <= 0) return {};
    return std::filesystem::path(std::string(buf, static_cast<size_t>(n))).parent_path();
}

std::vector<std::string> utf8_args(int argc, char** argv) {
    std::vector<std::string> out;
    out.reserve(argc > 0 ? static_cast<size_t>(argc) : 0);
    for (int i = 0; i < argc; ++i) out.emplace_back(argv[i] ? argv[i] : "");
    return out;
}
