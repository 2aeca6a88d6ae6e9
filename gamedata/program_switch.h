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

// Puts the library's active version back as roms/u98.bin when that file
// holds other bytes (a switch or an install killed between roms/u98.bin and
// library.json), from its copy under roms/programs, and says so in one
// line. A version in roms/u98.bin that has no copy there is kept first.
// True when nothing had to change or there is no good copy to take; false
// with *err when a write failed.
bool restore_active_program(const Library& lib, std::string* err);
