// The recovery step's leftovers: only the temporary names that the
// program's own writers make go, in the data folder's own folders and its
// saves folder; anything else, and anything in a folder that is a link to
// elsewhere, stays.
#include "gamedata/folder_recovery.h"

#include <gtest/gtest.h>

#include <set>

#include "gamedata/library.h"
#include "gamedata/paths.h"
#include "tests/common/test_files.h"

namespace fs = std::filesystem;

namespace {

using FolderRecovery = test_files::TempDir;

// Names directly in `folder`, without descending; subfolders count as entries too, so data/roms
// also yields "programs".
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.insert(path_to_utf8(e.path().filename()));
    return out;
}

// Plants both kinds of names in each folder, runs recover_folder once over the whole data folder,
// then looks up each name in what is left. Many names in `theirs` are near misses that a looser
// pattern would take.
TEST_F(FolderRecovery, RemovesOnlyItsOwnTemporaries) {
    const fs::path data = dir / "data";
    Library lib;
    lib.dir = data;
    fs::create_directories(data / "roms" / "programs");
    ASSERT_TRUE(save_library(lib, nullptr));
    const struct {
        const char* folder;
        // `ours` must go and `theirs` must stay. Stem and ending both have to fit:
        // zv.ovl.tmp.zv00000000 goes, but zv.ovl.tmp.zvXYZ12345 stays for its ending and
        // u99.bin.tmp.zv5e5e5e5e for its stem. Case and range matter too: 7B65CA3D.bin.tmp stays
        // where 7b65ca3d.bin.tmp goes, and slot 10 stays where slot 9 goes.
        std::set<std::string> ours, theirs;
    } cases[] = {
        {".", {"library.json.tmp", "library.json.tmp.zv0a1b2c3d"}, {"notes.tmp", "library.json.tmp.old"}},
        {"disk",
         {"zv.raw.tmp", "zv.ovl.tmp", "import.chd.tmp", "install.pending.tmp", "zv.ovl.bak.sha1.tmp",
          "zv.ovl.3.bak.sha1.tmp", "zv.ovl.tmp.zv00000000", "install.pending.tmp.zv12345678",
          "zv.ovl.3.bak.sha1.tmp.zvabcdef01"},
         {"editor-autosave.tmp", "zv.ovl.x.bak.sha1.tmp", "backup.raw.tmp", "zv.ovl.tmp.zvXYZ12345"}},
        {"roms",
         {"u98.bin.tmp", "u10.bin.tmp", "u36.bin.tmp", "u33.bin.tmp.zv5e5e5e5e"},
         {"other_set.zip.tmp", "u99.bin.tmp", "u99.bin.tmp.zv5e5e5e5e"}},
        {"roms/programs",
         {"7b65ca3d.bin.tmp", "7b65ca3d.bin.tmp.zv0000ffff"},
         {"7B65CA3D.bin.tmp", "mine.bin.tmp"}},
        {"config", {"game.ini.tmp", "game.ini.tmp.zv99999999"}, {"other.ini.tmp"}},
        {"saves",
         {"zv1_slot0.state.tmp", "zv1_slot9.png.tmp", "shot_000120.png.tmp", "shot_000120_2.png.tmp",
          "zv1_disk.ovl.tmp", "zv1_slot4.state.tmp.zv0f0f0f0f", "shot_000120.png.tmp.zv13579bdf"},
         {"zv1_slot10.state.tmp", "zv1_slot0.state.tmp.keep", "my_notes.tmp", "k.state.tmp.zv0f0f0f0f"}},
    };
    // Planted after save_library, so that recover_folder is the only step between planting and
    // checking.
    for (const auto& c : cases) {
        for (const std::string& n : c.ours) test_files::write_file(data / c.folder / n, "x");
        for (const std::string& n : c.theirs) test_files::write_file(data / c.folder / n, "x");
    }
    std::string err;
    ASSERT_TRUE(recover_folder(data, &err)) << err;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::set<std::string> left = names_in(data / c.folder);
        for (const std::string& n : c.ours) EXPECT_EQ(left.count(n), 0u) << n;
        for (const std::string& n : c.theirs) EXPECT_EQ(left.count(n), 1u) << n;
    }
}

// roms/ (and so roms/programs/) and disk/ linked to shared folders: nothing
// there is removed, not even a name the program itself would make.
TEST_F(FolderRecovery, NeverInsideAFolderReachedThroughALink) {
    const fs::path data = dir / "data", shared = dir / "shared";
    // u98.bin.tmp and zv.raw.tmp are names the test above expects to go from real roms and disk
    // folders; here the link alone must keep them.
    const std::set<std::string> there = {"editor-autosave.tmp", "other_set.zip.tmp", "u98.bin.tmp",
                                         "zv.raw.tmp"};
    for (const char* sub : {"roms", "disk"}) {
        for (const std::string& n : there) test_files::write_file(shared / sub / n, "x");
        test_files::write_file(shared / sub / "programs" / "7b65ca3d.bin.tmp", "x");
    }
    // `data` must exist before links can be made in it, and its roms and disk must not, since
    // create_directory_symlink fails on a name already taken.
    fs::create_directories(data);
    fs::create_directory_symlink(shared / "roms", data / "roms");
    fs::create_directory_symlink(shared / "disk", data / "disk");
    Library lib;
    lib.dir = data;
    ASSERT_TRUE(save_library(lib, nullptr));
    std::string err;
    ASSERT_TRUE(recover_folder(data, &err)) << err;
    for (const char* sub : {"roms", "disk"}) {
        // Four planted files plus the programs folder make 5 entries; names_in does not look
        // inside programs, hence the separate check below.
        EXPECT_EQ(names_in(shared / sub).size(), there.size() + 1) << sub;
        EXPECT_TRUE(fs::exists(shared / sub / "programs" / "7b65ca3d.bin.tmp")) << sub;
    }
}

// A game.ini run's saves folder, put right at the start of its run.
TEST_F(FolderRecovery, SavesFolderOfAConfigRun) {
    for (const char* n : {"zv1_slot3.state.tmp", "zv1_disk.ovl.tmp", "keep.tmp", "zv1_slot3.state"})
        test_files::write_file(dir / n, "x");
    // Takes the saves folder itself, with no library.json saved beside it.
    remove_saves_leftovers(dir);
    // The whole set is compared, so the finished zv1_slot3.state must outlive its temporary and
    // nothing new may appear.
    EXPECT_EQ(names_in(dir), (std::set<std::string>{"keep.tmp", "zv1_slot3.state"}));
}

}  // namespace
