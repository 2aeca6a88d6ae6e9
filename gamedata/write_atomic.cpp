// Atomic file replacement: name + ".tmp" (created anew, never an entry that
// was already there), flushed to the device, then one rename over the
// target.
#include "gamedata/write_atomic.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <system_error>

#include "gamedata/messages.h"
#include "gamedata/paths.h"
#include "gamedata/set_err.h"

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// Pushes the file's contents to the device before it may replace anything.
bool sync_file(FILE* f) {
#ifdef _WIN32
    return _commit(_fileno(f)) == 0;
#else
    return fsync(fileno(f)) == 0;
#endif
}

// Makes the rename itself durable; failures are not fatal (the file data
// are already on the device and the rename has happened).
void sync_parent(const fs::path& path) {
#ifndef _WIN32
    fs::path dir = path.parent_path();
    if (dir.empty()) dir = ".";
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    (void)fsync(fd);
    ::close(fd);
#else
    (void)path;
#endif
}

// Why an existing entry that is not a regular file is not replaced.
std::string not_regular(const fs::file_status& st) {
    if (fs::is_directory(st)) return system_text(EISDIR);
    return tr(Msg::not_regular);
}

// Whether the entry at `path` may be replaced: when it is absent, a
// regular file, or a symbolic link (the rename replaces the link itself,
// where it stands; whatever it leads to is never opened). Anything else
// is refused with message 147.
bool replaceable(const fs::path& path, std::string* err) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(path, ec);
    if (ec || !fs::exists(st) || fs::is_symlink(st) || fs::is_regular_file(st)) return true;
    set_err(err, fmt(S{147} /* could not replace %s */, path_to_utf8(path)) + ": " + not_regular(st));
    return false;
}

constexpr size_t kChunk = size_t{8} << 20;

bool write_chunks(FILE* f, const uint8_t* data, size_t size, const std::function<void(double)>& step) {
    if (!step) return size == 0 || std::fwrite(data, 1, size, f) == size;
    for (size_t at = 0; at < size; at += kChunk) {
        const size_t n = std::min(kChunk, size - at);
        if (std::fwrite(data + at, 1, n, f) != n) return false;
        step(double(at + n) / double(size));
    }
    return true;
}

// write_pending. Its messages name the file the caller knows (`path`),
// never the temporary file beside it, and give the system's reason; with
// `as_given` (a path the user typed) a file that cannot be made at all is
// told as "could not create".
bool write_pending_as(const fs::path& path, const void* data, size_t size, PendingWrite* out,
                      std::string* err, const std::function<void(double)>& step, bool as_given) {
    PendingWrite p;
    p.named = path;
    p.target = path;
    if (!replaceable(path, err)) return false;
    p.tmp = p.target;
    p.tmp += ".tmp";
    const std::string shown = path_to_utf8(p.named);
    FILE* f = fopen_fresh(p.tmp);
    if (!f) {
        const int why = errno;
        set_err(err,
                fmt(as_given ? S{154} /* could not create %s */ : S{145} /* could not write %s */, shown) +
                    ": " + system_text(why));
        return false;
    }
    bool ok = write_chunks(f, static_cast<const uint8_t*>(data), size, step);
    ok = ok && std::fflush(f) == 0;
    ok = ok && sync_file(f);
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        discard_pending(p);
        set_err(err, fmt(S{146} /* could not write %s (dis… */, shown));
        return false;
    }
    *out = std::move(p);
    return true;
}

}  // namespace

bool write_pending(const fs::path& path, const void* data, size_t size, PendingWrite* out, std::string* err,
                   const std::function<void(double)>& step) {
    return write_pending_as(path, data, size, out, err, step, false);
}

bool commit_pending(const PendingWrite& p, std::string* err) {
    std::error_code ec;
    fs::rename(p.tmp, p.target, ec);
    if (ec) {
        discard_pending(p);
        set_err(err, fmt(S{147} /* could not replace %s */, path_to_utf8(p.named)) + ": " + system_text(ec));
        return false;
    }
    sync_parent(p.target);
    return true;
}

void discard_pending(const PendingWrite& p) {
    std::error_code ignored;
    fs::remove(p.tmp, ignored);
}

bool write_atomic(const fs::path& path, const void* data, size_t size, std::string* err) {
    PendingWrite p;
    return write_pending(path, data, size, &p, err) && commit_pending(p, err);
}

bool write_atomic_as_given(const fs::path& path, const void* data, size_t size, std::string* err) {
    PendingWrite p;
    return write_pending_as(path, data, size, &p, err, {}, true) && commit_pending(p, err);
}
