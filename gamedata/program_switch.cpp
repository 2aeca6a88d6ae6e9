// The version switch: keep, verify, replace, record.
#include "gamedata/program_switch.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

#include "gamedata/checksum.h"
#include "gamedata/folder_lock.h"
#include "gamedata/known.h"
#include "gamedata/messages.h"
#include "gamedata/paths.h"
#include "gamedata/set_err.h"
#include "gamedata/write_atomic.h"

namespace fs = std::filesystem;

namespace {

bool read_file_whole(const fs::path& path, std::vector<uint8_t>& out, std::string* sys_err) {
    FILE* f = fopen_u(path, "rb");
    if (!f) {
        *sys_err = system_text(errno);
        return false;
    }
    out.clear();
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    // fread returns 0 at the end of the file and on an error alike; only ferror tells them apart.
    // The reason is taken before fclose, which may change errno.
    bool ok = !std::ferror(f);
    if (!ok) *sys_err = system_text(errno);
    std::fclose(f);
    return ok;
}

std::string crc_text(const std::vector<uint8_t>& bytes) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", crc32(bytes.data(), bytes.size(), 0));
    return text;
}

// The ROM's bytes and their CRC-32 text, in one read; "" when it is not a
// whole ROM.
std::string rom_crc(const fs::path& path, std::vector<uint8_t>* bytes) {
    FILE* f = fopen_u(path, "rb");
    if (!f) return "";
    // One byte more than a ROM is asked for, so a file that is too long shows itself by filling
    // the extra byte. A short one fails the same comparison, and no separate size call is needed.
    bytes->resize(kRomBytes + 1);
    const size_t got = std::fread(bytes->data(), 1, bytes->size(), f);
    std::fclose(f);
    if (got != kRomBytes) return "";
    bytes->resize(kRomBytes);
    return crc_text(*bytes);
}

}  // namespace

bool restore_active_program(const Library& lib, std::string* err) {
    if (lib.program.crc.empty()) return true;
    std::vector<uint8_t> current, stored;
    const std::string current_crc = rom_crc(lib.rom(), &current);
    // The usual case: the file already matches the record and nothing is written.
    if (current_crc == lib.program.crc) return true;
    const fs::path copy = lib.dir / "roms" / "programs" / (lib.program.crc + ".bin");
    // The copy is verified before anything is written. If it is missing, of the wrong length or
    // damaged, roms/u98.bin stays as it is, since there is nothing better to put there.
    if (rom_crc(copy, &stored) != lib.program.crc) return true;
    std::error_code ec;
    // An empty CRC means roms/u98.bin is missing or not a whole ROM, so there is no version to
    // keep. Otherwise it must be kept before the write below replaces it, and a failed keep stops
    // the restore.
    if (!current_crc.empty()) {
        const fs::path keep = lib.dir / "roms" / "programs" / (current_crc + ".bin");
        if (!fs::exists(keep, ec) && !write_atomic(keep, current.data(), current.size(), err)) return false;
    }
    if (!write_atomic(lib.rom(), stored.data(), stored.size(), err)) return false;
    std::fprintf(stderr, "[library] %s no tenía la versión activa %s; se repuso desde %s\n",
                 path_to_utf8(lib.rom()).c_str(), lib.program.revision.c_str(), path_to_utf8(copy).c_str());
    return true;
}

bool keep_program_copy(const fs::path& dir, const std::string& crc, std::string* err) {
    const std::string name = crc + ".bin";
    std::vector<uint8_t> bytes;
    std::string sys_err;
    // `crc` only names the copy; the bytes are not hashed here, so the caller must pass the CRC of
    // what roms/u98.bin holds.
    if (!read_file_whole(dir / "roms" / "u98.bin", bytes, &sys_err)) {
        set_err(err, fmt(S{154} /* could not create %s */, name) + ": " + sys_err);
        return false;
    }
    return write_atomic(dir / "roms" / "programs" / name, bytes.data(), bytes.size(), err);
}

bool select_program(const fs::path& dir, const std::string& crc, Library* out, std::string* err) {
    FolderLock lock;
    // Taken before the record is read, so that another program using the same lock cannot change
    // it between this reading and the save at the end.
    if (!lock_folder(dir, &lock, err)) return false;
    Library lib;
    if (!load_library(dir, &lib, err)) return false;
    const ProgramInfo* chosen = nullptr;
    for (const ProgramInfo& p : lib.programs) {
        if (p.crc == crc) chosen = &p;  // the last listed one wins
    }
    if (!chosen) {
        set_err(err, tr(S{159} /* that program version is… */));
        return false;
    }
    // Already active: returns before any ROM file is looked at or written.
    if (crc == lib.program.crc) {
        *out = lib;
        return true;
    }
    std::error_code ec;
    fs::create_directories(dir / "roms" / "programs", ec);  // a failure shows up below
    const fs::path kept = dir / "roms" / "programs" / (lib.program.crc + ".bin");
    // The outgoing version must have its copy before roms/u98.bin is replaced, or switching back
    // would be impossible. An existing copy is not written again.
    if (!fs::exists(kept, ec) && !keep_program_copy(dir, lib.program.crc, err)) return false;

    const std::string name = crc + ".bin";
    FILE* f = fopen_u(dir / "roms" / "programs" / name, "rb");
    if (!f) {
        set_err(err, tr(S{159} /* that program version is… */));
        return false;
    }
    std::vector<uint8_t> bytes(kRomBytes, 0);
    const size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    char actual[9];
    std::snprintf(actual, sizeof actual, "%08x", crc32(bytes.data(), bytes.size(), 0));
    // The length is tested as well as the CRC, because after a short read the rest of the buffer
    // is still zeros.
    if (got != kRomBytes || crc != actual) {
        set_err(err, fmt(S{155} /* %s: changed or damaged */, name));
        return false;
    }
    // The ROM goes first, the record second. If the process dies in between while switching from A
    // to B, roms/u98.bin holds B and the record still names A; restore_active_program then sees
    // the mismatch and puts A back from the copy kept above. A failed save leaves the same state,
    // with *out untouched.
    if (!write_atomic(lib.rom(), bytes.data(), bytes.size(), err)) return false;
    lib.program = *chosen;
    if (!save_library(lib, err)) return false;
    *out = lib;
    return true;
}
