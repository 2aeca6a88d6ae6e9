// Switching the active program ROM among the versions stored in a data
// folder (roms/programs/<crc>.bin), and keeping the replaced one.
#pragma once

#include <filesystem>
#include <string>

#include "gamedata/library.h"

// Makes the stored version `crc` the active program: keeps the current
// roms/u98.bin under roms/programs when no copy is there yet, checks the
// stored copy's CRC-32, replaces roms/u98.bin and library.json (each through
// write_atomic). On success *out is the library as it now stands; on
// failure *err holds the message and *out is untouched.
bool select_program(const std::filesystem::path& dir, const std::string& crc, Library* out, std::string* err);

// Copies roms/u98.bin to roms/programs/<crc>.bin through write_atomic. When
// roms/u98.bin cannot be read, *err is "could not create <crc>.bin: " and
// the system's reason.
bool keep_program_copy(const std::filesystem::path& dir, const std::string& crc, std::string* err);
