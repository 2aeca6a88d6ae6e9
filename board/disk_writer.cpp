// The overlay file's writer thread: one waiting file at most, written in
// the order handed over.
#include "board/disk_writer.h"

#include <cstdio>
#include <utility>

#include "gamedata/write_atomic.h"

// Runs one background thread fed through a one-place slot that mu_ guards. submit fills the slot
// and wakes the thread, run empties it and writes with the mutex released, and wait sleeps until
// slot and thread are both idle. On destruction stop_ ends the loop only once the slot is empty,
// so a file still waiting is written before join returns.
OverlayWriter::~OverlayWriter() {
    {
        std::lock_guard<std::mutex> lock(mu_);
        stop_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
}

void OverlayWriter::submit(const std::filesystem::path& path, std::vector<uint8_t> bytes) {
    {
        std::lock_guard<std::mutex> lock(mu_);
        // The new thread blocks on mu_ until this scope ends, so it finds the slot already filled.
        if (!thread_.joinable()) thread_ = std::thread(&OverlayWriter::run, this);
        path_ = path;
        bytes_ = std::move(bytes);
        waiting_ = true;
    }
    wake_.notify_one();
}

bool OverlayWriter::wait(std::string* err) {
    std::unique_lock<std::mutex> lock(mu_);
    idle_.wait(lock, [this] { return !waiting_ && !busy_; });
    if (!ok_ && err) *err = err_;
    return ok_;
}

bool OverlayWriter::failed() {
    std::lock_guard<std::mutex> lock(mu_);
    return !waiting_ && !busy_ && !ok_;
}

uint64_t OverlayWriter::written() {
    std::lock_guard<std::mutex> lock(mu_);
    return written_;
}

void OverlayWriter::run() {
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
        wake_.wait(lock, [this] { return waiting_ || stop_; });
        if (!waiting_) break;  // stopping with nothing left to write
        std::filesystem::path path = std::move(path_);
        std::vector<uint8_t> bytes = std::move(bytes_);
        waiting_ = false;
        busy_ = true;
        lock.unlock();
        std::string err;
        bool ok = write_atomic(path, bytes.data(), bytes.size(), &err);
        lock.lock();
        // ok_ still holds the previous result here, so of three failures in a row only the first
        // counts.
        if (!ok && ok_) {
            failures_.fetch_add(1, std::memory_order_relaxed);
            if (warnings_.take())
                std::fprintf(stderr, "[disk] no se guardaron las escrituras del disco: %s\n", err.c_str());
        }
        busy_ = false;
        ok_ = ok;
        err_ = std::move(err);
        ++written_;
        // A file submitted during the write keeps waiters asleep until it is written too.
        if (!waiting_) idle_.notify_all();
    }
}
