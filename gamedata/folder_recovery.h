// Putting a data folder right before it is used: what a program that was
// killed while it wrote there left behind. Run, under the folder's lock, by
// every install, game start and launcher start.
#pragma once

#include <filesystem>
#include <string>

#include "gamedata/library.h"

// Finishes or undoes a disk install that was cut short, removes the
// temporary files a killed install or game left (only the names the
// program's own writers make, and never inside a folder of the data folder
// that is a link to elsewhere), brings back the set-aside
// overlay of the installed disk when it has none, and puts the active
// program back as roms/u98.bin when that holds another version. `lib` is
// the folder's library (saved again when the disk install is finished).
// False with *err when a file could not be put right.
bool recover_folder(Library& lib, std::string* err);

// Whether a name in a saves folder is one of the temporary files that a
// game run's writers make there (a slot's state or picture, a game.ini
// run's overlay, a screenshot).
bool own_saves_temporary(const std::string& name);

// Removes those temporary files from a saves folder (held under its lock:
// a game.ini run's saves folder at the start of the run).
void remove_saves_leftovers(const std::filesystem::path& saves);

// The same from the folder's library.json; a folder without a readable
// library has nothing to put right (true), unless a disk install was cut
// short in it.
bool recover_folder(const std::filesystem::path& dir, std::string* err);
