// The check of a data folder against its library record.
#include "gamedata/library_check.h"

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <vector>

#include "gamedata/checksum.h"
#include "gamedata/disk_journal.h"
#include "gamedata/known.h"
#include "gamedata/messages.h"
#include "gamedata/paths.h"

namespace fs = std::filesystem;

namespace {

std::string hex8(uint32_t v) {
    // Eight digits and the terminator. CRCs are compared as text, so the leading zeros and lower
    // case matter: 0xab12 must give "0000ab12".
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08x", v);
    return buf;
}

// The recorded file of piece `index` (0 = program, 1 .. 8 = sound) and its
// CRC text; an empty path when the record lists no such piece.
fs::path recorded_rom(const Library& lib, size_t index, std::string* crc) {
    if (index == 0) {
        *crc = lib.program.crc;
        return lib.program.crc.empty() ? fs::path() : lib.rom();
    }
    // Pieces 1 .. 8 are sound ROMs 0 .. 7, so piece 1 looks up kSoundKeys[0].
    auto it = lib.sound_crc.find(kSoundKeys[index - 1]);
    if (it == lib.sound_crc.end()) return {};
    *crc = it->second;
    return lib.sound_rom(index - 1);
}

std::string size_fault(const fs::path& file, uint64_t want) {
    std::error_code ec;
    const uint64_t size = fs::file_size(file, ec);
    const std::string name = path_to_utf8(file);
    // The error is examined before the size, because a failed file_size returns the largest value,
    // which would read as a wrong size. Failures other than a missing name, such as a folder that
    // may not be entered, keep the system's reason.
    if (ec == std::errc::no_such_file_or_directory) return fmt(Msg::piece_missing, name);
    if (ec) return fmt(S{149} /* could not open %s */, name) + ": " + system_text(ec);
    return size == want ? std::string() : fmt(Msg::piece_wrong_size, name);
}

std::string crc_fault(const fs::path& file, const std::string& crc) {
    const std::string name = path_to_utf8(file);
    FILE* f = fopen_u(file, "rb");
    if (!f) return fmt(S{149} /* could not open %s */, name) + ": " + system_text(errno);
    std::vector<uint8_t> bytes(kRomBytes);
    const size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    // A file that shrank after the size pass reads short and counts as damaged without its CRC
    // being worked out.
    if (got != bytes.size() || hex8(crc32(bytes.data(), bytes.size(), 0)) != crc)
        return fmt(S{155} /* %s: changed or damaged */, name);
    return {};
}

}  // namespace

std::string library_fault(const Library& lib, LibraryCheck depth) {
    // The cheap pass over all the pieces comes first, so a missing or cut-short file is told
    // before any ROM is read. An empty path means the piece is not recorded, which is no fault: an
    // empty record passes.
    for (size_t i = 0; i < 9; i++) {
        std::string crc;
        const fs::path file = recorded_rom(lib, i, &crc);
        if (file.empty()) continue;
        if (std::string why = size_fault(file, kRomBytes); !why.empty()) return why;
    }
    if (!lib.disk_sha1.empty()) {
        if (std::string why = size_fault(lib.disk(), kDiskBytes); !why.empty()) return why;
    }
    if (depth == LibraryCheck::sizes) return {};
    for (size_t i = 0; i < 9; i++) {
        std::string crc;
        const fs::path file = recorded_rom(lib, i, &crc);
        if (file.empty()) continue;
        if (std::string why = crc_fault(file, crc); !why.empty()) return why;
    }
    // The disk comes last as by far the longest read, and only once the ROMs have passed.
    if (depth == LibraryCheck::full && !lib.disk_sha1.empty() && disk_image_sha1(lib.disk()) != lib.disk_sha1)
        return fmt(S{155} /* %s: changed or damaged */, path_to_utf8(lib.disk()));
    return {};
}
