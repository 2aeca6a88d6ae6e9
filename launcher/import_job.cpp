// The import job's worker and its hand-over of results.
#include "launcher/import_job.h"

#include <exception>
#include <utility>

#include "gamedata/install.h"
#include "gamedata/library.h"
#include "gamedata/library_check.h"
#include "gamedata/messages.h"
#include "gamedata/paths.h"

namespace fs = std::filesystem;

// Common start of both jobs. It blocks while an earlier worker is still busy, so callers that must
// not stall check `running` first.
void ImportJob::launch(std::function<void()> task) {
    // A finished thread stays joinable until it is joined, and assigning a new thread over a
    // joinable one would end the program.
    if (worker_.joinable()) worker_.join();
    // Set before the thread exists: a started job is never seen idle.
    running.store(true);
    progress.store(0.0);
    cancel.store(false);
    worker_ = std::thread([this, task = std::move(task)] {
        task();
        running.store(false);
        if (on_finished) on_finished();
    });
}

void ImportJob::wait() {
    if (worker_.joinable()) worker_.join();
}

void ImportJob::scan(std::vector<fs::path> paths) {
    launch([this, paths = std::move(paths)] { scan_task(paths); });
}

void ImportJob::install(fs::path data_dir) {
    launch([this, data_dir = std::move(data_dir)] { install_task(data_dir); });
}

std::string ImportJob::step() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stage_;
}

std::string ImportJob::error() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_text_;
}

// Clears the old texts, works without the lock so that step() and error() never wait for a whole
// scan, then takes the lock again to store both results together.
void ImportJob::scan_task(const std::vector<fs::path>& paths) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stage_.clear();
        error_text_.clear();
    }
    ScanResult result = ::scan(paths, &cancel);
    // A cancelled scan may have seen just part of the files, so its report is left empty.
    OfferReport report = cancel.load() ? OfferReport{} : offer_report(paths, result);
    std::lock_guard<std::mutex> lock(mutex_);
    last_scan_ = std::move(result);
    last_report_ = std::move(report);
    progress.store(1.0);
}

void ImportJob::install_task(const fs::path& data_dir) {
    ScanResult copy;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Works on a copy and lets go of the mutex before installing: report_progress locks the
        // same mutex, which is not recursive, so holding it through the install could deadlock.
        copy = last_scan_;
        error_text_.clear();
        ok_ = false;
    }
    Library library;
    std::string text;
    bool result = false;
    try {
        result = ::install(copy, data_dir, &library, &text,
                           [this](const std::string& stage, double f) { report_progress(stage, f); });
    } catch (const std::exception& e) {
        text = e.what();
        result = false;
    }
    // What the folder now holds, checked whole (a piece deleted, cut short
    // or copied over since an earlier import is told, by its file).
    if (result) {
        // The full check is chosen only when the scan included a disk; otherwise the ROM check is
        // enough.
        const std::string fault = library_fault(library, copy.disk ? LibraryCheck::full : LibraryCheck::roms);
        if (!fault.empty()) {
            text = fault + ": " + fmt(S{158} /* the library in %s is in… */, path_to_utf8(data_dir));
            result = false;
        }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (!result) {
        const std::string d = path_to_utf8(data_dir);
        // The folder is put in front only if the reason does not name it already: "disk full" for
        // /data/zr becomes "/data/zr: disk full".
        error_text_ = text.find(d) != std::string::npos ? text : d + ": " + text;
    }
    ok_ = result;
    // Progress reaches 1.0 after a failure too, so success has to be read from ok().
    progress.store(1.0);
}

void ImportJob::report_progress(const std::string& stage, double fraction) {
    std::lock_guard<std::mutex> lock(mutex_);
    stage_ = stage;
    progress.store(fraction);
}
