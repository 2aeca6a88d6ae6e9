// The advisory lock of a folder that a program writes into: a data folder
// (a game run, an import, a version switch, a delete of saved games) or the
// saves folder of a game.ini run, which holds its disk overlay. The lock is
// flock() on the file zv1.lock inside the folder; the system releases it
// when its holder ends, also when it was killed.
//
// Within one process the lock is shared: whoever locks a folder that this
// process holds already gets a share of the same hold (the launcher, its
// import job and its games run one after the other in one process). The
// descriptor is not inherited by programs started from here.
#pragma once

#include <filesystem>
#include <string>

// The lock file's name inside a locked folder.
inline constexpr char kLockFileName[] = "zv1.lock";

// A hold on one folder's lock, or nothing. Movable, not copyable; the hold
// ends with the last of this process's shares.
class FolderLock {
  public:
    FolderLock() = default;
    FolderLock(FolderLock&& other) noexcept : hold_(other.hold_) { other.hold_ = nullptr; }
    FolderLock& operator=(FolderLock&& other) noexcept;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock() { release(); }

    bool held() const { return hold_ != nullptr; }
    void release();

    struct Hold;

  private:
    friend bool lock_folder(const std::filesystem::path& dir, FolderLock* out, std::string* err);
    Hold* hold_ = nullptr;
};

// Takes the lock of `dir` into *out (which gives up what it held). True
// when it is held now, or when `dir` is no folder (then nothing is held;
// whoever creates the folder locks it). A lock file that may only be read
// is locked through a read-only descriptor. False with *err when another
// program holds it ("the data folder <dir> is in use by another program",
// in the current language), or when no lock file can be made or opened
// there at all, or what stands at its name is no regular file (a pipe, a
// device, a folder: "the data folder <dir> cannot be locked: <file>:
// <reason>"); nothing is touched and nothing is waited for.
bool lock_folder(const std::filesystem::path& dir, FolderLock* out, std::string* err);
