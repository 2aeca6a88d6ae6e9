// The recovery step of a data folder, in the order its parts depend on:
// the disk install record first (it may still need the image's temporary
// file), then the leftovers, the overlay and the active program.
#include "gamedata/folder_recovery.h"

#include <system_error>
#include <vector>

#include "gamedata/disk_journal.h"
#include "gamedata/paths.h"
#include "gamedata/program_switch.h"

namespace fs = std::filesystem;

namespace {

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() > tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Temporary files of writes that never reached their rename: the image
// (disk/zv.raw.tmp), the install record, a zipped CHD's copy, the overlay,
// the ROM files and library.json. Nothing of them is in use once the
// folder is locked.
void remove_leftovers(const fs::path& dir) {
    std::vector<fs::path> found;
    for (const fs::path& sub : {dir / "disk", dir / "roms", dir / "roms" / "programs"}) {
        std::error_code ec;
        for (fs::directory_iterator it(sub, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code e;
            if (ends_with(path_to_utf8(it->path().filename()), ".tmp") && !it->is_directory(e))
                found.push_back(it->path());
        }
    }
    found.push_back(dir / "library.json.tmp");
    for (const fs::path& p : found) {
        std::error_code ignored;
        if (!fs::is_directory(fs::symlink_status(p, ignored))) fs::remove(p, ignored);
    }
}

}  // namespace

bool recover_folder(Library& lib, std::string* err) {
    if (!resume_disk_install(lib, err)) return false;
    remove_leftovers(lib.dir);
    remove_stray_tags(lib.dir);
    bring_back_overlay(lib);
    return restore_active_program(lib, err);
}

bool recover_folder(const fs::path& dir, std::string* err) {
    if (!resume_disk_install(dir, err)) return false;
    Library lib;
    std::string ignored;
    if (!load_library(dir, &lib, &ignored)) return true;
    return recover_folder(lib, err);
}
