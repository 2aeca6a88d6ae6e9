// Whether a data folder still holds what its library.json records: every
// recorded file present with its size, the ROMs with their CRC-32, the disk
// image with its SHA-1. A folder changed behind the program's back (a file
// deleted, cut short or copied over) is told as incomplete, with the piece
// named, instead of being played or reported as installed.
#pragma once

#include <cstdint>
#include <string>

#include "gamedata/library.h"

enum class LibraryCheck : uint32_t {
    sizes,  // presence and size of every recorded file: a few file-system calls
    roms,   // and the ROMs' CRC-32 (4.5 MB read): a few milliseconds
    full,   // and the disk image's SHA-1 (125 MB read): for the end of an import
};

// "" when every piece the library records is there as recorded; otherwise
// what is wrong with the first piece that is not, naming its file: "<file>
// is missing", "<file> has the wrong size", "<file>: changed or damaged",
// "could not open <file>: <reason>" (current language).
std::string library_fault(const Library& lib, LibraryCheck depth);
