// The data folder and its library file, library.json: which program ROM
// version is active, which versions are stored beside it, the sound ROMs'
// CRC-32s and the installed disk's origin and SHA-1.
//
// Layout of a data folder:
//   library.json                 this record (written by the installer and
//                                the version switch through write_atomic)
//   roms/u98.bin                 the active program ROM
//   roms/u10.bin .. u36.bin      the eight sound ROMs
//   roms/programs/<crc>.bin      every stored program version
//   disk/zv.raw                  the disk image's data, no header
//   disk/zv.ovl                  the write overlay
//   disk/zv.ovl.bak, .1.bak ...  overlays set aside for other disks, never
//                                replaced; each with <name>.sha1 beside it
//                                naming its disk, which brings it back
//   disk/install.pending         a disk install under way (disk_journal.h)
//   config/, saves/              game.ini and saved data
//   zv1.lock                     the lock of the program writing here
//                                (folder_lock.h)
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

// One stored program ROM version.
struct ProgramInfo {
    std::string revision;  // the known ROM's label, e.g. "L1.5d"
    bool tested = false;
    std::string crc;  // "%08x"; also the stem of roms/programs/<crc>.bin
};

// What one data folder holds. Paths are formed from `dir` when asked for;
// none of the functions below touches the disk.
struct Library {
    std::filesystem::path dir;
    ProgramInfo program;  // the active version; empty crc = none recorded
    std::vector<ProgramInfo> programs;
    std::map<std::string, std::string> sound_crc;  // "u10".."u36" -> "%08x"
    std::string disk_origin;                       // kDisks origin of the installed disk, else ""
    std::string disk_sha1;                         // 40 hex digits; "" = no disk installed
    uint64_t content_version = 1;

    std::filesystem::path rom() const;      // roms/u98.bin
    std::filesystem::path disk() const;     // disk/zv.raw
    std::filesystem::path overlay() const;  // disk/zv.ovl
    std::filesystem::path saves() const;    // saves
    // The sound ROM files the record lists, in board order (u10 .. u36).
    std::vector<std::filesystem::path> sound() const;
    // The file of sound ROM `index` (0 .. 7, board order u10 .. u36),
    // whether recorded or not.
    std::filesystem::path sound_rom(size_t index) const;
    // Each of the eight sound ROMs is recorded under its own key.
    bool has_sound() const;
    // An active program, has_sound() and a disk are recorded.
    bool complete() const;
};

// Where the data folder lies for a program in `exe_dir`: beside it when a
// "portable.txt" is there, else under LOCALAPPDATA or HOME. Creates nothing.
std::filesystem::path default_data_dir(const std::filesystem::path& exe_dir);

// Reads dir/library.json. On failure *err holds the message and *out is
// left as it was.
bool load_library(const std::filesystem::path& dir, Library* out, std::string* err);

// The document library.json holds for `library`.
nlohmann::json to_json(const Library& library);

// The exact bytes of library.json: to_json pretty-printed with an indent
// of two, UTF-8 left as it is, keys sorted, one line feed at the end.
std::string library_text(const Library& library);

// Writes library_text to library.dir/library.json through write_atomic.
bool save_library(const Library& library, std::string* err);

// The installed disk's origin as the user reads it, in the current language.
std::string disk_origin_text(const Library& library);
