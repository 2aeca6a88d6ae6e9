// Putting a data folder right before it is used: what a program that was
// killed while it wrote there left behind. Run, under the folder's lock, by
// every install, game start and launcher start.
#pragma once

#include <filesystem>
#include <string>

#include "gamedata/library.h"

// Finishes or undoes a disk install that was cut short, removes the
// temporary files a killed install or game left, brings back the set-aside
// overlay of the installed disk when it has none, and puts the active
// program back as roms/u98.bin when that holds another version. `lib` is
// the folder's library (saved again when the disk install is finished).
// False with *err when a file could not be put right.
bool recover_folder(Library& lib, std::string* err);

// The same from the folder's library.json; a folder without a readable
// library has nothing to put right (true), unless a disk install was cut
// short in it.
bool recover_folder(const std::filesystem::path& dir, std::string* err);
