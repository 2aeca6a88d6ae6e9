// The player's files for the launcher tests: the nine ROMs of one set
// forged to their known CRC-32s and a full-size raw disk image (sparse).
#pragma once

#include <filesystem>
#include <string>

#include "gamedata/known.h"
#include "tests/gamedata/install_fixtures.h"

namespace launcher_fx {

namespace fs = std::filesystem;

// The program ROM `program_crc` (one of kRoms) and the eight sound ROMs,
// under their set file names in `dir`.
inline void write_rom_set(const fs::path& dir, uint32_t program_crc = 0x7b65ca3d) {
    for (const KnownRom& rom : kRoms) {
        if (rom.part == Part::u98 && rom.crc != program_crc) continue;
        fx::write_file(dir / rom.set_file, fx::forged_rom(rom.crc, rom.crc));
    }
}

// A raw disk image the installer takes: the game's title in sector 0.
inline void write_raw_disk(const fs::path& path) {
    fx::write_disk(path, "Zorvath Rampart");
}

}  // namespace launcher_fx
