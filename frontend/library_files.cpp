// The game files of a data folder, from its library.json.
#include "frontend/library_files.h"

#include <cstdio>

#include "gamedata/checksum.h"
#include "gamedata/folder_recovery.h"
#include "gamedata/known.h"
#include "gamedata/library.h"
#include "gamedata/library_check.h"
#include "gamedata/messages.h"
#include "gamedata/paths.h"

bool library_files(const std::string& data, LibraryFiles* out, std::string* err) {
    Library lib;
    // What a killed install, switch or game left is put right before the
    // files are used.
    if (!recover_folder(path_from_utf8(data), err)) return false;
    if (!load_library(path_from_utf8(data), &lib, err)) return false;
    if (!lib.complete()) {
        if (err) *err = fmt(S{158} /* the library in %s is in… */, data);
        return false;
    }
    // The folder may have changed behind the library's back: the files
    // must be there as recorded (the ROMs' contents are checked once
    // loaded; the image is never hashed at a start).
    if (std::string why = library_fault(lib, LibraryCheck::sizes); !why.empty()) {
        if (err) *err = why + ": " + fmt(S{158} /* the library in %s is in… */, data);
        return false;
    }
    out->crcs = {lib.program.crc};
    for (size_t i = 0; i < 8; i++) out->crcs.push_back(lib.sound_crc[kSoundKeys[i]]);
    out->rom = path_to_utf8(lib.rom());
    out->disk = path_to_utf8(lib.disk());
    out->saves = path_to_utf8(lib.saves());
    out->overlay = path_to_utf8(lib.overlay());
    // By piece, not by what the record happens to list: slot i of the board
    // is always u10 .. u36 in board order.
    out->sound.clear();
    for (size_t i = 0; i < 8; i++) out->sound.push_back(path_to_utf8(lib.sound_rom(i)));
    return true;
}

std::string loaded_rom_fault(const std::string& data, const std::vector<std::string>& crcs,
                             const std::vector<uint8_t>& program, const std::vector<uint8_t>& sound_image) {
    if (crcs.size() != 9) return {};
    Library lib;
    lib.dir = path_from_utf8(data);
    auto fault = [&](const std::string& crc, const std::vector<uint8_t>& bytes, const std::string& file) {
        char text[9];
        std::snprintf(text, sizeof text, "%08x",
                      bytes.size() == kRomBytes ? crc32(bytes.data(), kRomBytes, 0) : 0);
        if (bytes.size() == kRomBytes && crc == text) return std::string();
        return fmt(S{155} /* %s: changed or damaged */, file) + ": " +
               fmt(S{158} /* the library in %s is in… */, data);
    };
    if (std::string why = fault(crcs[0], program, path_to_utf8(lib.rom())); !why.empty()) return why;
    // The sound board holds ROM i at every other byte from i * 2 MiB.
    std::vector<uint8_t> rom(kRomBytes);
    for (size_t i = 0; i < 8; i++) {
        const size_t base = i * 0x200000;
        if (sound_image.size() < base + 2 * kRomBytes)
            return fault(crcs[i + 1], {}, path_to_utf8(lib.sound_rom(i)));
        for (size_t k = 0; k < kRomBytes; k++) rom[k] = sound_image[base + 2 * k];
        if (std::string why = fault(crcs[i + 1], rom, path_to_utf8(lib.sound_rom(i))); !why.empty())
            return why;
    }
    return {};
}
