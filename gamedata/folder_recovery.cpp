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
#include "gamedata/write_atomic.h"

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
// other: whatever else a folder holds is not ours. write_atomic's names
// stand for their target (temporary_target); the disk image of an install
// and a zipped CHD's copy have fixed names.
bool own_disk_temporary(const std::string& n) {
    if (n == "import.chd.tmp") return true;
    const std::string t = temporary_target(n);
    if (t == "zv.raw" || t == "zv.ovl" || t == "install.pending" || t == "zv.ovl.bak.sha1") return true;
    // zv.ovl.<n>.bak.sha1, the tag of an overlay set aside under a free name
    const std::string head = "zv.ovl.", tail = ".bak.sha1";
    return t.compare(0, head.size(), head) == 0 && ends_with(t, tail) &&
           digits(t, head.size(), t.size() - tail.size());
}

bool own_rom_temporary(const std::string& n) {
    const std::string t = temporary_target(n);
    if (t == part_file(Part::u98)) return true;
    for (Part p : kSoundPartsList)
        if (t == part_file(p)) return true;
    return false;
}

bool own_program_temporary(const std::string& n) {
    // <crc>.bin, the CRC as 8 lowercase hexadecimal digits
    const std::string t = temporary_target(n);
    if (t.size() != 12 || t.compare(8, 4, ".bin") != 0) return false;
    for (size_t i = 0; i < 8; i++)
        if (!((t[i] >= '0' && t[i] <= '9') || (t[i] >= 'a' && t[i] <= 'f'))) return false;
    return true;
}

bool own_config_temporary(const std::string& n) {
    return temporary_target(n) == "game.ini";
}

bool own_top_temporary(const std::string& n) {
    return temporary_target(n) == "library.json";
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
// folders (and, of write_atomic's names, only files that no writer holds).
void remove_named(const fs::path& folder, bool (*ours)(const std::string&)) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (ours(path_to_utf8(it->path().filename()))) found.push_back(it->path());
    }
    for (const fs::path& p : found) remove_temporary(p);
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
    remove_named(dir, own_top_temporary);
}

}  // namespace

bool own_saves_temporary(const std::string& n) {
    const std::string t = temporary_target(n);
    // zv1_slot<i>.state and zv1_slot<i>.png, i = 0 .. 9
    const std::string head = "zv1_slot";
    if (t.size() > head.size() + 1 && t.compare(0, head.size(), head) == 0 && digits(t, 8, 9) &&
        (t.compare(9, std::string::npos, ".state") == 0 || t.compare(9, std::string::npos, ".png") == 0))
        return true;
    // the disk overlay of a game.ini run
    if (t == "zv1_disk.ovl") return true;
    // shot_<frame>.png and shot_<frame>_<n>.png, F12's pictures
    const std::string shot = "shot_", tail = ".png";
    if (t.compare(0, shot.size(), shot) != 0 || !ends_with(t, tail)) return false;
    const size_t end = t.size() - tail.size(), under = t.find('_', shot.size());
    if (under == std::string::npos || under >= end) return digits(t, shot.size(), end);
    return digits(t, shot.size(), under) && digits(t, under + 1, end);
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
