// The game files of a data folder, read from its library.json.
#pragma once

#include <string>
#include <vector>

struct LibraryFiles {
    std::string rom, disk, saves, overlay;
    std::vector<std::string> sound;  // the eight sound ROMs, u10 .. u36 in board order
    std::vector<std::string> crcs;   // recorded CRC-32 texts: the program, then the sound ROMs
};

// False with a message when the folder's library cannot be read; a library
// that lacks a program, any of the eight sound ROMs or the disk gives
// message 158, and so does a folder where a recorded file is missing or of
// the wrong size (the piece named first). The image is not read here.
bool library_files(const std::string& data, LibraryFiles* out, std::string* err);

// Whether the ROMs the board loaded (the program ROM, the sound board's
// interleaved 16 MiB image) carry the CRC-32s in `crcs`: "" when they do,
// else the piece that does not, with message 158.
std::string loaded_rom_fault(const std::string& data, const std::vector<std::string>& crcs,
                             const std::vector<uint8_t>& program, const std::vector<uint8_t>& sound_image);
