// A file-size limit (RLIMIT_FSIZE) on the test's own process while the
// guard lives, with SIGXFSZ ignored: a write past the limit then fails with
// EFBIG, as a write to a full disk fails, in any folder and without root.
// Both the limit and the signal's handler come back at the end.
// Header-only.
#pragma once

#include <sys/resource.h>

#include <csignal>
#include <cstdint>

namespace test_files {

class FileSizeLimit {
  public:
    explicit FileSizeLimit(uint64_t bytes) {
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        if (getrlimit(RLIMIT_FSIZE, &old_) != 0) return;
        rlimit lower = old_;
        lower.rlim_cur = rlim_t(bytes);
        set_ = setrlimit(RLIMIT_FSIZE, &lower) == 0;
    }
    ~FileSizeLimit() {
        if (set_) setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool set() const { return set_; }

  private:
    rlimit old_{};
    void (*old_handler_)(int) = SIG_DFL;
    bool set_ = false;
};

}  // namespace test_files
