// The recovery step of a data folder, in the order its parts depend on:
// the disk install record first (it may still need the image's temporary
// file), then the leftovers, the overlay and the active program.
#include "gamedata/folder_recovery.h"

#include <system_error>
#include <vector>

#include "gamedata/disk_journal.h"
#include "gamedata/known.h"
#include "gamedata/paths.h"
#include "gamedata/program_switch.h"

namespace fs = std::filesystem;

namespace {

bool digits(const std::string& s, size_t from, size_t to) {
    if (from >= to || to > s.size()) return false;
    for (size_t i = from; i < to; i++)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() > tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The names of the temporary files that this program's writers make in
// each folder (a write that never reached its rename leaves one), and no
// other: whatever else a folder holds is not ours.
bool own_disk_temporary(const std::string& n) {
    if (n == "zv.raw.tmp" || n == "zv.ovl.tmp" || n == "import.chd.tmp" || n == "install.pending.tmp" ||
        n == "zv.ovl.bak.sha1.tmp")
        return true;
    // zv.ovl.<n>.bak.sha1.tmp, the tag of an overlay set aside under a free name
    const std::string head = "zv.ovl.", tail = ".bak.sha1.tmp";
    return n.compare(0, head.size(), head) == 0 && ends_with(n, tail) &&
           digits(n, head.size(), n.size() - tail.size());
}

bool own_rom_temporary(const std::string& n) {
    if (n == std::string(part_file(Part::u98)) + ".tmp") return true;
    for (Part p : kSoundPartsList)
        if (n == std::string(part_file(p)) + ".tmp") return true;
    return false;
}

bool own_program_temporary(const std::string& n) {
    // <crc>.bin.tmp, the CRC as 8 lowercase hexadecimal digits
    if (n.size() != 16 || n.compare(8, 8, ".bin.tmp") != 0) return false;
    for (size_t i = 0; i < 8; i++)
        if (!((n[i] >= '0' && n[i] <= '9') || (n[i] >= 'a' && n[i] <= 'f'))) return false;
    return true;
}

bool own_config_temporary(const std::string& n) {
    return n == "game.ini.tmp";
}

// Whether `folder` (inside `dir`) is reached without passing a symbolic
// link: a folder that leads elsewhere holds files that are not ours.
bool own_folder(const fs::path& dir, const fs::path& relative) {
    fs::path at = dir;
    for (const fs::path& part : relative) {
        at /= part;
        std::error_code ec;
        if (fs::symlink_status(at, ec).type() != fs::file_type::directory) return false;
    }
    return true;
}

// Removes the entries of `folder` that `ours` names, when they are not
// folders.
void remove_named(const fs::path& folder, bool (*ours)(const std::string&)) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e;
        if (ours(path_to_utf8(it->path().filename())) && !it->is_directory(e)) found.push_back(it->path());
    }
    for (const fs::path& p : found) {
        std::error_code ignored;
        if (!fs::is_directory(fs::symlink_status(p, ignored))) fs::remove(p, ignored);
    }
}

// Temporary files of writes that never reached their rename: the image
// (disk/zv.raw.tmp), the install record, a zipped CHD's copy, the overlay
// and the set-aside tags, the ROM files, library.json, game.ini and the
// saved games. Nothing of them is in use once the folder is locked.
void remove_leftovers(const fs::path& dir) {
    const struct {
        const char* folder;
        bool (*ours)(const std::string&);
    } kFolders[] = {
        {"disk", own_disk_temporary},
        {"roms", own_rom_temporary},
        {"roms/programs", own_program_temporary},
        {"config", own_config_temporary},
        {"saves", own_saves_temporary},
    };
    for (const auto& f : kFolders) {
        const fs::path relative = fs::path(f.folder).make_preferred();
        if (own_folder(dir, relative)) remove_named(dir / relative, f.ours);
    }
    std::error_code ignored;
    const fs::path library_tmp = dir / "library.json.tmp";
    if (!fs::is_directory(fs::symlink_status(library_tmp, ignored))) fs::remove(library_tmp, ignored);
}

}  // namespace

bool own_saves_temporary(const std::string& n) {
    // zv1_slot<i>.state.tmp and zv1_slot<i>.png.tmp, i = 0 .. 9
    const std::string head = "zv1_slot";
    if (n.size() > head.size() + 1 && n.compare(0, head.size(), head) == 0 && digits(n, 8, 9) &&
        (n.compare(9, std::string::npos, ".state.tmp") == 0 ||
         n.compare(9, std::string::npos, ".png.tmp") == 0))
        return true;
    // the disk overlay of a game.ini run
    if (n == "zv1_disk.ovl.tmp") return true;
    // shot_<frame>.png.tmp and shot_<frame>_<n>.png.tmp, F12's pictures
    const std::string shot = "shot_", tail = ".png.tmp";
    if (n.compare(0, shot.size(), shot) != 0 || !ends_with(n, tail)) return false;
    const size_t end = n.size() - tail.size(), under = n.find('_', shot.size());
    if (under == std::string::npos || under >= end) return digits(n, shot.size(), end);
    return digits(n, shot.size(), under) && digits(n, under + 1, end);
}

void remove_saves_leftovers(const fs::path& saves) {
    remove_named(saves, own_saves_temporary);
}

bool recover_folder(Library& lib, std::string* err) {
    if (!resume_disk_install(lib, err)) return false;
    remove_leftovers(lib.dir);
    if (own_folder(lib.dir, "disk")) remove_stray_tags(lib.dir);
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
