// Atomic file replacement: a temporary file beside the target (a name of
// its own, created exclusively and held locked while it is written, or the
// plain name + ".tmp" made anew for write_pending), flushed to the device,
// then one rename over the target.
#include "gamedata/write_atomic.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <system_error>
#include <vector>

#include "gamedata/messages.h"
#include "gamedata/paths.h"
#include "gamedata/set_err.h"
#include "gamedata/write_whole.h"

namespace fs = std::filesystem;

namespace {

constexpr char kPlainTail[] = ".tmp";
// write_atomic's names: the target's name, this mark and kUniqueDigits
// lowercase hexadecimal digits.
constexpr char kMark[] = ".tmp.zv";
constexpr size_t kMarkSize = sizeof kMark - 1;
constexpr size_t kUniqueDigits = 8;

// Makes the rename itself durable; failures are not fatal (the file data
// are already on the device and the rename has happened).
void sync_parent(const fs::path& path) {
    fs::path dir = path.parent_path();
    if (dir.empty()) dir = ".";
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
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

// Writes all of `data` to `fd`, in chunks of kChunk that `step` (when set)
// hears of. False with errno on the first failure.
bool write_all(int fd, const uint8_t* data, size_t size, const std::function<void(double)>& step) {
    size_t at = 0;
    while (at < size) {
        const size_t end = std::min(size, at + kChunk);
        if (!write_whole(fd, data + at, end - at)) return false;
        at = end;
        if (step) step(double(at) / double(size));
    }
    return true;
}

// Writes the pieces one after the other into the new, empty file `fd`, a
// piece of zeros by moving past it (the file is made long enough at the
// end). False with errno on the first failure.
bool write_pieces(int fd, std::span<const WritePiece> pieces) {
    off_t end = 0;
    bool hole_last = false;
    for (const WritePiece& piece : pieces) {
        end += off_t(piece.size);
        hole_last = !piece.data;
        if (!piece.data) {
            if (::lseek(fd, off_t(piece.size), SEEK_CUR) < 0) return false;
        } else if (!write_all(fd, static_cast<const uint8_t*>(piece.data), piece.size, {})) {
            return false;
        }
    }
    return !hole_last || ::ftruncate(fd, end) == 0;
}

// The file's contents pushed to the device; errno on failure.
bool sync_fd(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

uint64_t mix(uint64_t x) {
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

// Eight hexadecimal digits that no other call of this process gives, and
// that another process gives only by chance.
std::string unique_digits() {
    static const uint64_t seed = [] {
        uint64_t s = uint64_t(::getpid()) << 32;
        s ^= uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
        try {
            std::random_device rd;
            s ^= (uint64_t(rd()) << 32) ^ rd();
        } catch (...) {
            // no source of randomness: the clock and the process must do
        }
        return s;
    }();
    static std::atomic<uint64_t> count{0};
    const uint64_t v = mix(seed ^ mix(count.fetch_add(1)));
    char text[kUniqueDigits + 1];
    std::snprintf(text, sizeof text, "%08x", unsigned(v ^ (v >> 32)));
    return text;
}

bool same_entry(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `fd` is still the file that `path` names.
bool still_named(int fd, const fs::path& path) {
    struct stat a {
    }, b{};
    return ::fstat(fd, &a) == 0 && ::lstat(path.c_str(), &b) == 0 && same_entry(a, b);
}

}  // namespace

std::string (*g_temporary_digits)() = nullptr;

namespace {

// Creates write_atomic's temporary file beside `target` under a name that
// nothing had: the descriptor, open for writing, holds it locked until it is
// closed. -1 with errno when no file can be made there.
int create_temporary(const fs::path& target, fs::path* tmp) {
    for (int attempt = 0; attempt < 64; ++attempt) {
        fs::path name = target;
        name += kMark + (g_temporary_digits ? g_temporary_digits() : unique_digits());
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return -1;
        }
        // A removal of left-over temporaries may have found the file between
        // its creation and the lock: then it is no longer this name's file
        // (or is about to go), and another name is taken. A file system
        // without flock() cannot tell either way; the file is used as it is.
        const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (!locked && errno == EWOULDBLOCK) {
            ::close(fd);
            continue;
        }
        if (still_named(fd, name)) {
            *tmp = std::move(name);
            return fd;
        }
        ::close(fd);
    }
    errno = EEXIST;
    return -1;
}

bool all_hex(const std::string& s, size_t from) {
    for (size_t i = from; i < s.size(); i++)
        if (!((s[i] >= '0' && s[i] <= '9') || (s[i] >= 'a' && s[i] <= 'f'))) return false;
    return true;
}

// The target a name of write_atomic's own form stands for; "" otherwise.
std::string unique_form_target(const std::string& name) {
    if (name.size() <= kMarkSize + kUniqueDigits) return "";
    const size_t mark = name.size() - kUniqueDigits - kMarkSize;
    if (name.compare(mark, kMarkSize, kMark) != 0 || !all_hex(name, mark + kMarkSize)) return "";
    return name.substr(0, mark);
}

// A temporary file of write_atomic's form that no writer holds: a regular
// file (looked at before it is opened, so that no device or pipe is ever
// opened) whose lock can be had. It is removed while the lock is held, and
// only when its name still leads to it.
bool remove_if_abandoned(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat opened {};
    bool gone = false;
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && same_entry(st, opened) &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && still_named(fd, path))
        gone = ::unlink(path.c_str()) == 0;
    ::close(fd);
    return gone;
}

// What killed writers of `target` left beside it: the temporaries of its
// own pattern that no writer holds.
void remove_left_temporaries(const fs::path& target) {
    const std::string name = path_to_utf8(target.filename());
    fs::path dir = target.parent_path();
    if (dir.empty()) dir = ".";
    std::vector<fs::path> left;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entry = path_to_utf8(it->path().filename());
        if (entry.size() > name.size() && unique_form_target(entry) == name) left.push_back(it->path());
    }
    for (const fs::path& p : left) remove_if_abandoned(p);
}

std::string write_failure(const fs::path& named, int why) {
    return fmt(S{145} /* could not write %s */, path_to_utf8(named)) + ": " + system_text(why);
}

// write_pending: the temporary file is name + ".tmp", made anew. Its
// messages name the file the caller knows (`path`), never the temporary
// file beside it, and give the system's reason.
bool write_pending_plain(const fs::path& path, const void* data, size_t size, PendingWrite* out,
                         std::string* err, const std::function<void(double)>& step) {
    PendingWrite p;
    p.named = path;
    p.target = path;
    if (!replaceable(path, err)) return false;
    p.tmp = p.target;
    p.tmp += kPlainTail;
    FILE* f = fopen_fresh(p.tmp);
    if (!f) {
        set_err(err, write_failure(p.named, errno));
        return false;
    }
    // Written through the descriptor alone, so that the first failure is
    // the one whose reason is told.
    int why = 0;
    if (!write_all(fileno(f), static_cast<const uint8_t*>(data), size, step) || !sync_fd(fileno(f)))
        why = errno;
    if (std::fclose(f) != 0 && why == 0) why = errno;
    if (why != 0) {
        discard_pending(p);
        set_err(err, write_failure(p.named, why));
        return false;
    }
    *out = std::move(p);
    return true;
}

// write_atomic and write_atomic_as_given: a temporary of the target's own
// pattern, locked from its creation until it has become the target.
bool write_unique(const fs::path& path, std::span<const WritePiece> pieces, std::string* err, bool as_given) {
    if (!replaceable(path, err)) return false;
    remove_left_temporaries(path);
    fs::path tmp;
    const int fd = create_temporary(path, &tmp);
    if (fd < 0) {
        const int why = errno;
        set_err(err, fmt(as_given ? S{154} /* could not create %s */ : S{145} /* could not write %s */,
                         path_to_utf8(path)) +
                         ": " + system_text(why));
        return false;
    }
    int why = 0;
    if (!write_pieces(fd, pieces) || !sync_fd(fd)) why = errno;
    std::error_code ec;
    if (why == 0) fs::rename(tmp, path, ec);
    if (why != 0 || ec) {
        ::unlink(tmp.c_str());
        ::close(fd);
        if (why != 0)
            set_err(err, write_failure(path, why));
        else
            set_err(err, fmt(S{147} /* could not replace %s */, path_to_utf8(path)) + ": " + system_text(ec));
        return false;
    }
    // The data reached the device before the rename; closing can tell
    // nothing more about them.
    ::close(fd);
    sync_parent(path);
    return true;
}

}  // namespace

bool write_pending(const fs::path& path, const void* data, size_t size, PendingWrite* out, std::string* err,
                   const std::function<void(double)>& step) {
    return write_pending_plain(path, data, size, out, err, step);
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
    const WritePiece whole{data, size};
    return write_unique(path, {&whole, 1}, err, false);
}

bool write_atomic_as_given(const fs::path& path, const void* data, size_t size, std::string* err) {
    const WritePiece whole{data, size};
    return write_unique(path, {&whole, 1}, err, true);
}

bool write_atomic_as_given(const fs::path& path, std::span<const WritePiece> pieces, std::string* err) {
    return write_unique(path, pieces, err, true);
}

std::string temporary_target(const std::string& name) {
    if (std::string t = unique_form_target(name); !t.empty()) return t;
    const size_t tail = sizeof kPlainTail - 1;
    if (name.size() > tail && name.compare(name.size() - tail, tail, kPlainTail) == 0)
        return name.substr(0, name.size() - tail);
    return "";
}

bool remove_temporary(const fs::path& path) {
    const std::string name = path_to_utf8(path.filename());
    if (!unique_form_target(name).empty()) return remove_if_abandoned(path);
    if (temporary_target(name).empty()) return false;
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(path, ec))) return false;
    return fs::remove(path, ec);
}
