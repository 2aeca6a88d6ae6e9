// Folder locks: one flock()ed descriptor per locked folder and process,
// shared by count.
#include "gamedata/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>

#include "gamedata/messages.h"
#include "gamedata/paths.h"
#include "gamedata/set_err.h"

struct FolderLock::Hold {
    int fd;
    std::pair<dev_t, ino_t> key;
    int shares;
};

namespace {

// The folders this process holds, by the lock file's device and inode (so
// that two spellings of one folder are one folder). Also held while a lock
// is taken or given up, so that a share never meets a descriptor on its way
// out.
std::mutex g_holds_mutex;
std::map<std::pair<dev_t, ino_t>, FolderLock::Hold*> g_holds;

std::string in_use_text(const std::filesystem::path& dir) {
    return fmt(Msg::folder_in_use, path_to_utf8(dir));
}

}  // namespace

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
    if (this != &other) {
        release();
        hold_ = other.hold_;
        other.hold_ = nullptr;
    }
    return *this;
}

void FolderLock::release() {
    if (!hold_) return;
    std::lock_guard<std::mutex> lock(g_holds_mutex);
    if (--hold_->shares == 0) {
        g_holds.erase(hold_->key);
        close(hold_->fd);  // ends the flock
        delete hold_;
    }
    hold_ = nullptr;
}

bool lock_folder(const std::filesystem::path& dir, FolderLock* out, std::string* err) {
    out->release();
    const std::filesystem::path file = dir / kLockFileName;
    std::lock_guard<std::mutex> lock(g_holds_mutex);
    auto not_lockable = [&](const std::string& reason) {
        set_err(err,
                fmt(Msg::folder_not_lockable, path_to_utf8(dir)) + ": " + path_to_utf8(file) + ": " + reason);
        return false;
    };
    // Only a regular file is a lock: anything else at its name (a link, a
    // pipe, a device, a socket, a folder) is refused, looked at before it is
    // opened and again once open; the opens never wait (a pipe that nobody
    // writes) and never follow a link.
    auto not_regular = [](mode_t mode) {
        if (S_ISLNK(mode)) return std::string(tr(Msg::symbolic_link));
        return S_ISDIR(mode) ? system_text(EISDIR) : std::string(tr(Msg::not_regular));
    };
    struct stat st {};
    if (lstat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return not_lockable(not_regular(st.st_mode));
    constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = open(file.c_str(), O_RDWR | O_CREAT | kFlags, 0644);
    // flock() needs no right to write: a lock file that may only be read
    // (left by a run as another user, made read-only) still locks.
    int why = errno;
    if (fd < 0 && (why == EACCES || why == EPERM || why == EROFS)) {
        fd = open(file.c_str(), O_RDONLY | kFlags);
        if (fd < 0 && errno != ENOENT) why = errno;  // else: none there, and none may be made
    }
    if (fd < 0) {
        // A folder that is not there yet is locked by whoever creates it
        // (and a file in its place fails them). Any other folder without a
        // lock file of its own is not one that a program may write into
        // unlocked.
        if (why == ENOENT || why == ENOTDIR) {
            std::error_code ec;
            if (!std::filesystem::is_directory(dir, ec)) return true;
        }
        return not_lockable(system_text(why));
    }
    if (fstat(fd, &st) != 0) {
        close(fd);
        return true;
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        return not_lockable(not_regular(st.st_mode));
    }
    const std::pair<dev_t, ino_t> key{st.st_dev, st.st_ino};
    auto it = g_holds.find(key);
    if (it != g_holds.end()) {
        close(fd);
        it->second->shares++;
        out->hold_ = it->second;
        return true;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        close(fd);
        set_err(err, in_use_text(dir));
        return false;
    }
    // Held, or a file system without flock(): the folder is used as before.
    auto* hold = new FolderLock::Hold{fd, key, 1};
    g_holds[key] = hold;
    out->hold_ = hold;
    return true;
}
