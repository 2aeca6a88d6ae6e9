// The game files of a data folder, read from its library.json.
#pragma once

#include <string>
#include <vector>

struct LibraryFiles {
    std::string rom, disk, saves, overlay;
    std::vector<std::string> sound;  // the eight sound ROMs, u10 .. u36 in board order
};

// False with a message when the folder's library cannot be read; a library
// that lacks a program, any of the eight sound ROMs or the disk gives
// message 158.
bool library_files(const std::string& data, LibraryFiles* out, std::string* err);
