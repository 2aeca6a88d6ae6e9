// Atomic file replacement: name + ".tmp", flushed to the device, then one
// rename over the target.
#include "gamedata/write_atomic.h"

#include <algorithm>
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

}  // namespace

bool write_atomic(const fs::path& path, const void* data, size_t size, std::string* err,
                  const std::function<void(double)>& step) {
    fs::path tmp = path;
    tmp += ".tmp";
    FILE* f = fopen_u(tmp, "wb");
    if (!f) {
        set_err(err, fmt(S{145}, path_to_utf8(tmp)));
        return false;
    }
    bool ok = write_chunks(f, static_cast<const uint8_t*>(data), size, step);
    ok = ok && std::fflush(f) == 0;
    ok = ok && sync_file(f);
    ok = std::fclose(f) == 0 && ok;
    std::error_code ec;
    if (!ok) {
        fs::remove(tmp, ec);
        set_err(err, fmt(S{146}, path_to_utf8(tmp)));
        return false;
    }
    fs::rename(tmp, path, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(tmp, ignored);
        set_err(err, fmt(S{147}, path_to_utf8(path)) + ": " + ec.message());
        return false;
    }
    sync_parent(path);
    return true;
}
