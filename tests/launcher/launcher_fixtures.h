// The player's files for the launcher tests: the nine ROMs of one set
// forged to their known CRC-32s and a full-size raw disk image (sparse).
#pragma once

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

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

// The test cartridge as a player's files, in `dir`: its program ROM and
// its eight sound ROMs with their last four bytes (unused) solved to the
// known CRC-32s of L1.5d and of the sound set, and its disk image grown to
// the full size with the game's title in front (the installer's checks).
inline void write_cart_set(const fs::path& dir, const fs::path& cart) {
    std::vector<uint8_t> rom = test_files::read_bytes(cart / "rom" / "cart.bin");
    fx::forge_tail(rom, 0x7b65ca3d);
    fx::write_file(dir / "zv-l15d.u98", rom);
    for (const KnownRom& known : kRoms) {
        if (known.part == Part::u98) continue;
        const std::string key = std::string(part_file(known.part)).substr(0, 3);
        std::vector<uint8_t> sound = test_files::read_bytes(cart / "sound" / (key + ".bin"));
        fx::forge_tail(sound, known.crc);
        fx::write_file(dir / known.set_file, sound);
    }
    std::vector<uint8_t> disk = test_files::read_bytes(cart / "disk" / "cart.img");
    std::memcpy(disk.data(), "Zorvath Rampart", 15);
    fx::write_file(dir / "zv.img", disk);
    fs::resize_file(dir / "zv.img", kDiskBytes);
}

}  // namespace launcher_fx
