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

// An overlay set aside for another disk carries that disk's SHA-1 in a file
// beside it, <name>.sha1 (40 hex digits and a line feed), so that it comes
// back when its disk does. Written through write_atomic.
std::filesystem::path set_aside_tag(const std::filesystem::path& set_aside);
bool write_set_aside_tag(const std::filesystem::path& set_aside, const std::string& sha1, std::string* err);

// When the disk `lib` records has no disk/zv.ovl and an overlay set aside
// for it is there (the newest, when several are), it becomes disk/zv.ovl
// again. A rename that fails leaves it set aside.
void bring_back_overlay(const Library& lib);

// Removes the tags of set-aside names that hold no overlay (left when an
// overlay came back or a set-aside was undone).
void remove_stray_tags(const std::filesystem::path& dir);
