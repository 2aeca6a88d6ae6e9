// Atomic writes: the target holds the old or the new contents, never a mix,
// and no temporary file survives a failure.
#include "gamedata/write_atomic.h"

#include <gtest/gtest.h>

#include "tests/common/test_files.h"

#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

using WriteAtomic = test_files::TempDir;
using test_files::read_text;
using test_files::write_file;

TEST_F(WriteAtomic, CreatesAndReplacesLeavingNoTemporary) {
    fs::path target = dir / "library.json";
    std::string err;
    ASSERT_TRUE(write_atomic(target, "first", 5, &err)) << err;
    EXPECT_EQ(read_text(target), "first");
    write_file(target, "a much longer previous content");
    ASSERT_TRUE(write_atomic(target, "new", 3, &err)) << err;
    EXPECT_EQ(read_text(target), "new");
    ASSERT_TRUE(write_atomic(target, nullptr, 0, &err)) << err;
    EXPECT_EQ(fs::file_size(target), 0u);
    EXPECT_FALSE(fs::exists(dir / "library.json.tmp"));
    EXPECT_TRUE(err.empty());
}

// Failures made from the folder's structure (tests may run as root, so
// permissions cannot be relied on).
TEST_F(WriteAtomic, FailuresKeepTheTargetAndLeaveNoTemporary) {
    fs::path target = dir / "zv.ovl";
    std::string err;

    // The temporary name is taken by a folder: the file cannot be created.
    write_file(target, "old");
    fs::create_directories(dir / "zv.ovl.tmp" / "inside");
    EXPECT_FALSE(write_atomic(target, "new", 3, &err));
    EXPECT_EQ(err, "no se pudo escribir " + (dir / "zv.ovl.tmp").string());
    EXPECT_EQ(read_text(target), "old");
    EXPECT_TRUE(fs::is_directory(dir / "zv.ovl.tmp" / "inside"));  // not ours to remove
    fs::remove_all(dir / "zv.ovl.tmp");

    // The target is a non-empty folder: the rename fails.
    fs::path folder = dir / "busy";
    fs::create_directories(folder / "child");
    err.clear();
    EXPECT_FALSE(write_atomic(folder, "new", 3, &err));
    EXPECT_EQ(err.rfind("no se pudo reemplazar " + folder.string() + ": ", 0), 0u) << err;
    EXPECT_TRUE(fs::is_directory(folder / "child"));
    EXPECT_FALSE(fs::exists(dir / "busy.tmp"));

    // The folder does not exist.
    err.clear();
    EXPECT_FALSE(write_atomic(dir / "missing" / "file", "x", 1, &err));
    EXPECT_FALSE(err.empty());
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

// A device that takes no data: the short write is noticed before the rename.
TEST_F(WriteAtomic, FullDeviceIsReportedAndTargetKept) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    fs::path target = dir / "zv.raw";
    write_file(target, "old");
    fs::create_symlink("/dev/full", dir / "zv.raw.tmp");
    std::string data(1 << 16, 'x');
    std::string err;
    EXPECT_FALSE(write_atomic(target, data.data(), data.size(), &err));
    EXPECT_EQ(err, "no se pudo escribir " + (dir / "zv.raw.tmp").string() + " (¿disco lleno?)");
    EXPECT_EQ(read_text(target), "old");
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "zv.raw.tmp")));
}

}  // namespace
