// The record of a disk install under way, disk/install.pending: written once
// the new image lies complete in its temporary file and before the old
// overlay goes aside, removed once library.json records the new disk. A
// process killed in between leaves it behind, and the next install or game
// start finishes the install (the new image is in place) or undoes it (the
// old image is still there: its overlay comes back), so that the folder
// always ends as the old state or the new one and no overlay is lost.
#pragma once

#include <filesystem>
#include <string>

#include "gamedata/library.h"

struct DiskJournal {
    std::string sha1;       // SHA-1 of the new image's data, 40 hex digits
    std::string origin;     // its kDisks origin, or ""
    std::string set_aside;  // the name in disk/ the old overlay goes to; "" when it stays
};

// SHA-1 (40 hex digits) of an installed image file of the disk's size;
// "" when it is missing, of another size or cannot be read.
std::string disk_image_sha1(const std::filesystem::path& image);

std::filesystem::path disk_journal_path(const std::filesystem::path& dir);

// Writes the record through write_atomic.
bool write_disk_journal(const std::filesystem::path& dir, const DiskJournal& journal, std::string* err);

// Removes the record; a failure is not reported (the next start finds the
// install complete and only records it again).
void remove_disk_journal(const std::filesystem::path& dir);

// Finishes or undoes a half-done disk install of `lib.dir`, saving `lib`
// when it now records the new disk. True when there was nothing to do, or
// when the folder is whole again; false with *err when a rename or the
// library save failed (the record then stays for the next try).
bool resume_disk_install(Library& lib, std::string* err);

// The same for a game start: reads the folder's library only when a record
// is there.
bool resume_disk_install(const std::filesystem::path& dir, std::string* err);
