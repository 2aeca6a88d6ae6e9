// The version switch: keep, verify, replace, record.
#include "gamedata/program_switch.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

#include "gamedata/checksum.h"
#include "gamedata/known.h"
#include "gamedata/messages.h"
#include "gamedata/paths.h"
#include "gamedata/write_atomic.h"

namespace fs = std::filesystem;

namespace {

bool read_file_whole(const fs::path& path, std::vector<uint8_t>& out, std::string* sys_err) {
    FILE* f = fopen_u(path, "rb");
    if (!f) {
        *sys_err = std::strerror(errno);
        return false;
    }
    out.clear();
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    bool ok = !std::ferror(f);
    if (!ok) *sys_err = std::strerror(errno);
    std::fclose(f);
    return ok;
}

}  // namespace

bool keep_program_copy(const fs::path& dir, const std::string& crc, std::string* err) {
    const std::string name = crc + ".bin";
    std::vector<uint8_t> bytes;
    std::string sys_err;
    if (!read_file_whole(dir / "roms" / "u98.bin", bytes, &sys_err)) {
        *err = fmt(S{154} /* could not create %s */, name) + ": " + sys_err;
        return false;
    }
    return write_atomic(dir / "roms" / "programs" / name, bytes.data(), bytes.size(), err);
}

bool select_program(const fs::path& dir, const std::string& crc, Library* out, std::string* err) {
    Library lib;
    if (!load_library(dir, &lib, err)) return false;
    const ProgramInfo* chosen = nullptr;
    for (const ProgramInfo& p : lib.programs) {
        if (p.crc == crc) chosen = &p;  // the last listed one wins
    }
    if (!chosen) {
        *err = tr(S{159} /* that program version is… */);
        return false;
    }
    if (crc == lib.program.crc) {
        *out = lib;
        return true;
    }
    std::error_code ec;
    fs::create_directories(dir / "roms" / "programs", ec);  // a failure shows up below
    const fs::path kept = dir / "roms" / "programs" / (lib.program.crc + ".bin");
    if (!fs::exists(kept, ec) && !keep_program_copy(dir, lib.program.crc, err)) return false;

    const std::string name = crc + ".bin";
    FILE* f = fopen_u(dir / "roms" / "programs" / name, "rb");
    if (!f) {
        *err = tr(S{159} /* that program version is… */);
        return false;
    }
    std::vector<uint8_t> bytes(kRomBytes, 0);
    const size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    char actual[9];
    std::snprintf(actual, sizeof actual, "%08x", crc32(bytes.data(), bytes.size(), 0));
    if (got != kRomBytes || crc != actual) {
        *err = fmt(S{155} /* %s: changed or damaged */, name);
        return false;
    }
    if (!write_atomic(lib.rom(), bytes.data(), bytes.size(), err)) return false;
    lib.program = *chosen;
    if (!save_library(lib, err)) return false;
    *out = lib;
    return true;
}
