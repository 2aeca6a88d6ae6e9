// The writers that build file names from library.json: the version switch
// (to every version the file lists, and back) and an install of a program
// ROM, on a data folder whose library.json is any text; after a zero byte,
// the input goes on as the record of a disk install cut short, which the
// install finishes or undoes first, and as the tag of a set-aside overlay,
// which brings that overlay back when it names the disk. Whatever the files say, nothing is
// written outside the data folder.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_util.h"
#include "gamedata/checksum.h"
#include "gamedata/disk_journal.h"
#include "gamedata/install.h"
#include "gamedata/library.h"
#include "gamedata/program_switch.h"

namespace {

// A 512 KiB program ROM of one repeated byte.
std::vector<uint8_t> rom_of(uint8_t fill) {
    return std::vector<uint8_t>(kRomBytes, fill);
}

// True when `path`, taken as written, stays inside `dir`.
bool inside(const fuzz::fs::path& dir, const fuzz::fs::path& path) {
    const fuzz::fs::path rel = path.lexically_normal().lexically_relative(dir.lexically_normal());
    return !rel.empty() && *rel.begin() != "..";
}

// Every entry under `box` lies in `dir` or is one of its parent folders.
bool nothing_outside(const fuzz::fs::path& box, const fuzz::fs::path& dir) {
    for (const auto& e : fuzz::fs::recursive_directory_iterator(box)) {
        const fuzz::fs::path& p = e.path();
        if (inside(dir, p) || p == dir) continue;
        if (e.is_directory() && inside(p, dir)) continue;
        std::fprintf(stderr, "fuzz: written outside the data folder: %s\n", p.c_str());
        return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Four folders deep, so that a name climbing out still lands in the box.
    const fuzz::fs::path box = fuzz::scratch() / "box";
    const fuzz::fs::path dir = box / "a" / "b" / "c" / "d" / "data";
    fuzz::fs::remove_all(box);
    fuzz::fs::create_directories(dir / "roms" / "programs");
    const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const size_t library_size = zero ? size_t(zero - data) : size;
    fuzz::write_file(dir / "library.json", data, library_size);
    fuzz::write_file(dir / "roms" / "u98.bin", rom_of(0x11));
    if (zero) {
        fuzz::fs::create_directories(dir / "disk");
        fuzz::write_file(disk_journal_path(dir), zero + 1, size - library_size - 1);
        fuzz::write_file(dir / "disk" / "zv.ovl.bak", std::string("ZV1OVL01"));
        // The same bytes as the tag naming the disk that overlay belongs to.
        fuzz::write_file(dir / "disk" / "zv.ovl.bak.sha1", zero + 1, size - library_size - 1);
    }

    Library lib;
    std::string err;
    if (load_library(dir, &lib, &err)) {
        // Every name the library can build stays in the folder.
        FUZZ_CHECK(inside(dir, dir / "roms" / "programs" / (lib.program.crc + ".bin")));
        for (const ProgramInfo& p : lib.programs)
            FUZZ_CHECK(inside(dir, dir / "roms" / "programs" / (p.crc + ".bin")));
        const std::string first = lib.program.crc;
        for (const ProgramInfo& p : lib.programs) {
            Library out;
            select_program(dir, p.crc, &out, &err);
        }
        Library out;
        select_program(dir, first, &out, &err);
        select_program(dir, "../../../../../escaped", &out, &err);
        FUZZ_CHECK(nothing_outside(box, dir));
    }

    const std::vector<uint8_t> bytes = rom_of(0x22);
    fuzz::write_file(box / "new.bin", bytes);
    const KnownRom known{Part::u98, "new.bin", "fuzz", true, crc32(bytes.data(), bytes.size(), 0)};
    ScanResult scan;
    scan.active = RomHit{&known, {"new.bin", box / "new.bin", ""}};
    scan.programs.push_back(*scan.active);
    Library installed;
    install(scan, dir, &installed, &err, nullptr);
    fuzz::fs::remove(box / "new.bin");
    FUZZ_CHECK(nothing_outside(box, dir));
    return 0;
}
