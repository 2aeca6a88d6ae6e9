// A small file system for tests of full disks: a tmpfs of a few bytes
// mounted on a fresh folder, unmounted and removed at the end. Mounting
// needs root (or the capability); elsewhere `mounted()` is false and the
// test skips with `why()`. Header-only.
#pragma once

#include <sys/mount.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

namespace test_files {

class SmallFs {
  public:
    SmallFs(const std::filesystem::path& dir, uint64_t bytes) : dir_(dir) {
        // A mount left by a test that crashed goes first (an error means none).
        ::umount2(dir_.c_str(), MNT_DETACH);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
        std::filesystem::create_directories(dir_, ec);
        std::string opts = "size=" + std::to_string(bytes) + ",mode=0755";
        if (::mount("tmpfs", dir_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, opts.c_str()) == 0)
            mounted_ = true;
        else
            why_ = "cannot mount a small tmpfs here (" + std::string(std::strerror(errno)) +
                   "): the full-disk case is not tested";
    }
    ~SmallFs() {
        if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    SmallFs(const SmallFs&) = delete;
    SmallFs& operator=(const SmallFs&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }
    const std::filesystem::path& dir() const { return dir_; }

  private:
    std::filesystem::path dir_;
    bool mounted_ = false;
    std::string why_;
};

}  // namespace test_files
