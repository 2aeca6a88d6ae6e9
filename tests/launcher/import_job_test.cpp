// The import job: scans and installs on its worker, progress, cancel and
// the hand-over of results and errors.
#include "launcher/import_job.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>

#include "gamedata/library.h"
#include "gamedata/messages.h"
#include "gamedata/paths.h"
#include "tests/launcher/launcher_fixtures.h"

namespace fs = std::filesystem;

namespace {

class ImportJobTest : public test_files::TempDir {};

TEST_F(ImportJobTest, EmptyScanEndsWithEmptyResult) {
    ImportJob job;
    job.scan({});
    // Running from the moment the job starts, unless it is already done
    // (an empty scan may end before this line).
    EXPECT_TRUE(job.running.load() || job.progress.load() == 1.0);
    job.wait();
    EXPECT_FALSE(job.running.load());
    EXPECT_EQ(job.progress.load(), 1.0);
    EXPECT_FALSE(job.last_scan().active);
    EXPECT_TRUE(job.last_scan().sound.empty());
    EXPECT_EQ(job.step(), "");
}

// Scan, then install what it found: the stages the launcher shows, the
// progress going up to 1, and a complete library in the data folder.
TEST_F(ImportJobTest, ScanThenInstall) {
    launcher_fx::write_rom_set(dir / "src");
    launcher_fx::write_raw_disk(dir / "src" / "zv.img");
    ImportJob job;
    job.scan({dir / "src"});
    job.wait();
    ASSERT_TRUE(job.last_scan().active);
    EXPECT_EQ(job.last_scan().sound.size(), 8u);
    ASSERT_TRUE(job.last_scan().disk);

    job.install(dir / "data");
    std::set<std::string> stages;
    while (job.running.load()) {
        stages.insert(job.step());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    job.wait();
    EXPECT_TRUE(job.ok()) << job.error();
    EXPECT_EQ(job.error(), "");
    EXPECT_EQ(job.progress.load(), 1.0);
    EXPECT_TRUE(stages.count("disco")) << "the disk stage is long enough to be seen";
    Library lib;
    std::string err;
    ASSERT_TRUE(load_library(dir / "data", &lib, &err)) << err;
    EXPECT_TRUE(lib.complete());
    EXPECT_EQ(fs::file_size(lib.disk()), kDiskBytes);
}

TEST_F(ImportJobTest, InstallErrorsNameTheDataFolder) {
    launcher_fx::write_rom_set(dir / "src");
    ImportJob job;
    job.scan({dir / "src"});
    job.wait();
    ASSERT_TRUE(job.last_scan().active);

    // The reason names the data folder itself: kept as it is.
    fx::write_file(dir / "file", std::string("x"));
    job.install(dir / "file");
    job.wait();
    EXPECT_FALSE(job.ok());
    const std::string folder = path_to_utf8(dir / "file");
    EXPECT_EQ(job.error().rfind(folder, 0), std::string::npos) << job.error();
    EXPECT_NE(job.error().find(folder + "/roms"), std::string::npos) << job.error();

    // The reason names the source file only: the data folder goes in front.
    fs::remove(dir / "src" / "u36-l1");
    job.install(dir / "data");
    job.wait();
    EXPECT_FALSE(job.ok());
    EXPECT_EQ(job.error().rfind(path_to_utf8(dir / "data") + ": ", 0), 0u) << job.error();
    EXPECT_NE(job.error().find("u36-l1"), std::string::npos) << job.error();
    EXPECT_EQ(job.progress.load(), 1.0);
}

// An install that leaves the folder not matching its library (here the
// image was cut short after an earlier import, and only the ROMs come
// again) ends as failed, with the piece named.
TEST_F(ImportJobTest, InstallThatLeavesTheFolderIncompleteFails) {
    launcher_fx::write_rom_set(dir / "src");
    launcher_fx::write_raw_disk(dir / "src" / "zv.img");
    ImportJob job;
    job.scan({dir / "src"});
    job.wait();
    job.install(dir / "data");
    job.wait();
    ASSERT_TRUE(job.ok()) << job.error();
    fs::remove(dir / "src" / "zv.img");
    job.scan({dir / "src"});
    job.wait();
    ASSERT_FALSE(job.last_scan().disk);
    const fs::path image = dir / "data" / "disk" / "zv.raw";
    fs::resize_file(image, 100000000);
    job.install(dir / "data");
    job.wait();
    EXPECT_FALSE(job.ok());
    EXPECT_EQ(job.error().rfind(path_to_utf8(image) + " ", 0), 0u) << job.error();
    EXPECT_NE(job.error().find(path_to_utf8(dir / "data")), std::string::npos) << job.error();
}

// Cancelling a scan ends it early; the job stops and keeps what it found.
TEST_F(ImportJobTest, CancelEndsAScanEarly) {
    std::vector<fs::path> paths;
    for (int i = 0; i < 60; ++i) {
        paths.push_back(dir / ("junk" + std::to_string(i) + ".bin"));
        fx::write_file(paths.back(), fx::forged_rom(uint32_t(i), uint32_t(i)));
    }
    ImportJob job;
    job.scan(paths);
    job.cancel.store(true);
    job.wait();
    EXPECT_FALSE(job.running.load());
    EXPECT_LT(job.last_scan().unknown.size(), paths.size());

    job.scan(paths);  // a new start clears the cancel flag
    job.wait();
    EXPECT_EQ(job.last_scan().unknown.size(), paths.size());
}

// Destroying the job while a task runs waits for the task: the worker's
// very last act has happened by the time the destructor returns.
TEST_F(ImportJobTest, DestructionWaitsForTheWorker) {
    launcher_fx::write_rom_set(dir / "src");
    static std::atomic<int> finished{0};  // outlives the job whatever it does
    for (int round = 0; round < 3; ++round) {
        finished.store(0);
        {
            ImportJob job;
            job.on_finished = [] { finished.store(1); };
            job.scan({dir / "src"});
        }
        EXPECT_EQ(finished.load(), 1) << "round " << round;
    }
    EXPECT_TRUE(fs::remove_all(dir / "src") > 0);
}

}  // namespace
