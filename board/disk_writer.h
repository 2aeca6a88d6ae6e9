// Writes the disk's overlay file on a thread of its own, so that the
// emulation never waits for the file system.
//
// Each file is handed over whole and written through write_atomic (a killed
// process leaves the old or the new file, never a torn one), one at a time,
// in the order they were handed over. A file handed over while an earlier
// one still waits to start replaces it: it holds everything the earlier one
// held. The thread starts with the first file; the destructor writes what
// is still waiting and stops it.
//
// Failures come in episodes: the first failed file after a written one (or
// after the start) begins one and prints one "[disk]" line; the failures
// that follow it are quiet until a file is written again.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "board/log_limit.h"

class OverlayWriter {
  public:
    OverlayWriter() = default;
    ~OverlayWriter();
    OverlayWriter(const OverlayWriter&) = delete;
    OverlayWriter& operator=(const OverlayWriter&) = delete;

    // Queues `bytes` as the new contents of `path` and returns at once.
    void submit(const std::filesystem::path& path, std::vector<uint8_t> bytes);
    // Waits until every file handed over is written; false, with the message
    // in *err when given, when the last one written failed.
    bool wait(std::string* err = nullptr);
    // True when the last file written failed and nothing newer waits, so the
    // file on disk lags behind what was handed over.
    bool failed();
    // Files written so far (successfully or not), for tests and benchmarks.
    uint64_t written();
    // Failure episodes so far; cheap enough to read every frame.
    uint64_t failures() const { return failures_.load(std::memory_order_relaxed); }

  private:
    void run();

    std::mutex mu_;
    std::condition_variable wake_;  // a file waits, or stop
    std::condition_variable idle_;  // nothing waits and nothing is being written
    std::thread thread_;
    bool stop_ = false;
    bool waiting_ = false;  // path_ and bytes_ hold a file not yet started
    bool busy_ = false;     // the thread is writing a file
    std::filesystem::path path_;
    std::vector<uint8_t> bytes_;
    bool ok_ = true;  // result of the last file written
    std::string err_;
    uint64_t written_ = 0;
    std::atomic<uint64_t> failures_{0};
    LogLimit warnings_;  // "[disk]" lines, one per failure episode
};
