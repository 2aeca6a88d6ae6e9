// The launcher's background job: scanning the offered files, or installing
// the last scan into the data folder, on one worker thread at a time.
//
// The launcher polls `running` and `progress` every frame without locking;
// it reads last_scan() and ok() only after it has seen `running` false (the
// worker's final store orders its results before). A finished worker is
// joined by the next start, by wait() or by the destructor.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gamedata/scan.h"
#include "launcher/offered_files.h"

class ImportJob {
  public:
    ImportJob() = default;
    ImportJob(const ImportJob&) = delete;
    ImportJob& operator=(const ImportJob&) = delete;
    ~ImportJob() { wait(); }

    // Starts a scan of these files and folders (the task keeps its own copy).
    void scan(std::vector<std::filesystem::path> paths);
    // Starts installing the last scan result into `data_dir`.
    void install(std::filesystem::path data_dir);
    // Joins the worker when there is one.
    void wait();

    // The install's current stage ("roms", "disco"; "" during a scan).
    std::string step() const;
    // The last install failure: the data folder, ": " and the reason.
    std::string error() const;
    // Results, read only once `running` has been seen false.
    const ScanResult& last_scan() const { return last_scan_; }
    // What the last scan said about the files it was offered.
    const OfferReport& last_report() const { return last_report_; }
    bool ok() const { return ok_; }

    std::atomic<bool> running{false};
    std::atomic<double> progress{0.0};
    std::atomic<bool> cancel{false};
    // Called on the worker thread as its very last act, after `running` is
    // false (tests use it to see that the destructor waited for the worker).
    std::function<void()> on_finished;

  private:
    void launch(std::function<void()> task);
    void scan_task(const std::vector<std::filesystem::path>& paths);
    void install_task(const std::filesystem::path& data_dir);
    void report_progress(const std::string& stage, double fraction);

    std::thread worker_;
    mutable std::mutex mutex_;
    std::string stage_;        // under mutex_
    std::string error_text_;   // under mutex_
    ScanResult last_scan_;     // under mutex_ while the worker writes it
    OfferReport last_report_;  // under mutex_ while the worker writes it
    bool ok_ = false;          // under mutex_ while the worker writes it
};
