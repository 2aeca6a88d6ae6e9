// What the system knows about the game's pieces: the nine ROM sockets, the
// 13 ROM images recognised by CRC-32 and the two disk images recognised by
// the SHA-1 of their data.
#pragma once

#include <cstdint>
#include <string>

#include "gamedata/messages.h"

// A ROM piece by its socket: the program ROM, then the eight sound ROMs.
enum class Part : uint32_t { u98 = 0, u10, u11, u12, u13, u33, u34, u35, u36 };

constexpr uint32_t kRomBytes = 524288;
constexpr uint64_t kDiskBytes = 131076608;

// The eight sound pieces in board order: library keys and their parts.
extern const char* const kSoundKeys[8];
extern const Part kSoundPartsList[8];

struct KnownRom {
    Part part;
    const char* set_file;
    const char* label;
    bool tested;
    uint32_t crc;
};

// Referred to by address (a RomHit points into it): never copied or moved.
extern const KnownRom kRoms[13];

struct KnownDisk {
    const char* sha1;
    const char* origin;
    S message;
};

extern const KnownDisk kDisks[2];

// File name inside the data folder's roms folder ("u98.bin" ...).
const char* part_file(Part part);
// "Program (U98)", or "Sound U10" ... in the current language.
std::string part_label(Part part);

const KnownRom* find_rom_by_crc(uint32_t crc);
// Exactly 40 lowercase hex digits as stored; anything else matches nothing.
const KnownDisk* find_disk_by_sha1(const std::string& sha1);
