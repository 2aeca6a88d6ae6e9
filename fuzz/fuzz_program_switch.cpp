// The writers that build file names from library.json: the version switch
// (to every version the file lists, and back) and an install of a program
// ROM, on a data folder whose library.json is any text; after a zero byte,
// the input goes on as the record of a disk install cut short, which the
// install finishes or undoes first, and as the tag of a set-aside overlay,
// which brings that overlay back when it names the disk. Whatever the files say, nothing is
// written outside the data folder.
//
// The folders and both ROMs are made once per process. Every input starts
// from the same data folder: roms/programs empty, roms/u98.bin the ROM of
// 0x11 bytes (a link to a copy outside the box, so that no input writes its
// 512 KiB again), library.json and the disk files from the input; after the
// input, everything else in the data folder goes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz/fuzz_util.h"
#include "gamedata/checksum.h"
#include "gamedata/disk_journal.h"
#include "gamedata/install.h"
#include "gamedata/library.h"
#include "gamedata/program_switch.h"

namespace {

namespace fs = fuzz::fs;

// A 512 KiB program ROM of one repeated byte.
std::vector<uint8_t> rom_of(uint8_t fill) {
    return std::vector<uint8_t>(kRomBytes, fill);
}

// A failure of the machine, not of the input: ends the run.
void must(bool ok, const char* what, const fs::path& p) {
    if (ok) return;
    std::fprintf(stderr, "fuzz: %s %s: %s\n", what, p.c_str(), std::strerror(errno));
    std::exit(2);
}

// True when `path`, taken as written, stays inside `dir`.
bool inside(const fs::path& dir, const fs::path& path) {
    const fs::path rel = path.lexically_normal().lexically_relative(dir.lexically_normal());
    return !rel.empty() && *rel.begin() != "..";
}

// The same, as plain text, for the rig's folders and the entries a walk of
// the box gives: all spell out the box's path alike, with no name that
// climbs out (`path` is `dir` or lies in it).
bool plainly_inside(const fs::path& dir, const fs::path& path) {
    const std::string &d = dir.native(), &p = path.native();
    return p.compare(0, d.size(), d) == 0 && (p.size() == d.size() || p[d.size()] == '/');
}

// A ROM file the rig keeps from one input to the next, with a modification
// time long past: a write to it, which sets that time to now, shows, and
// the file is made again.
struct RomFile {
    fs::path path;
    std::vector<uint8_t> bytes;
    struct stat made = {};

    static constexpr timespec kMadeAt = {946684800, 0};  // 2000-01-01

    void make() {
        std::error_code ignored;
        fs::remove(path, ignored);
        fuzz::write_file(path, bytes);
        const timespec times[2] = {kMadeAt, kMadeAt};
        must(::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0, "cannot set the time of", path);
        must(::lstat(path.c_str(), &made) == 0, "cannot look at", path);
    }

    // Whether `p` is this file as it was made (`p` may be a link to it).
    bool is(const fs::path& p) const {
        struct stat st;
        return ::lstat(p.c_str(), &st) == 0 && st.st_dev == made.st_dev && st.st_ino == made.st_ino &&
               st.st_size == made.st_size && st.st_mtim.tv_sec == kMadeAt.tv_sec &&
               st.st_mtim.tv_nsec == kMadeAt.tv_nsec;
    }
    void keep() {
        if (!is(path)) make();
    }
};

struct Rig {
    // Four folders deep, so that a name climbing out still lands in the box.
    const fs::path box = fuzz::scratch() / "box";
    const fs::path dir = box / "a" / "b" / "c" / "d" / "data";
    const fs::path roms = dir / "roms";
    const fs::path programs = roms / "programs";
    const fs::path active = roms / "u98.bin";
    RomFile active_rom{fuzz::scratch() / "u98.bin", rom_of(0x11)};  // outside the box
    RomFile new_rom{box / "new.bin", rom_of(0x22)};                 // what the install takes
    const KnownRom known{Part::u98, "new.bin", "fuzz", true,
                         crc32(new_rom.bytes.data(), new_rom.bytes.size(), 0)};

    Rig() {
        fs::remove_all(box);
        fs::create_directories(programs);
        active_rom.make();
        new_rom.make();
    }

    // Whether an entry of the box may be there: inside the data folder, one
    // of the folders it lies in, or the ROM the install takes.
    bool allowed(const fs::directory_entry& e) const {
        const fs::path& p = e.path();
        if (plainly_inside(dir, p) || p.native() == new_rom.path.native()) return true;
        if (e.is_directory() && plainly_inside(p, dir)) return true;
        std::fprintf(stderr, "fuzz: written outside the data folder: %s\n", p.c_str());
        return false;
    }

    bool nothing_outside() const {
        for (const auto& e : fs::recursive_directory_iterator(box))
            if (!allowed(e)) return false;
        return true;
    }

    // Whether an entry of the box is part of the folder every input starts
    // from: the folders down to roms/programs, and roms/u98.bin while it is
    // still the link to the ROM outside.
    bool kept(const fs::directory_entry& e) const {
        const fs::path& p = e.path();
        if (p.native() == active.native()) return active_rom.is(p);
        std::error_code ec;
        if (!e.is_directory(ec) || e.is_symlink(ec)) return false;
        return p.native() == roms.native() || p.native() == programs.native() || plainly_inside(p, dir);
    }

    // Ends an input: checks that nothing lies outside the data folder and
    // takes away all that the next input does not start from.
    void clean_up() {
        std::vector<fs::path> gone;
        const fs::recursive_directory_iterator end;
        for (fs::recursive_directory_iterator it(box); it != end; ++it) {
            FUZZ_CHECK(allowed(*it));
            if (it->path().native() == new_rom.path.native() || kept(*it)) continue;
            gone.push_back(it->path());
            it.disable_recursion_pending();  // goes whole
        }
        for (const fs::path& p : gone) fs::remove_all(p);
        fs::create_directories(programs);
        active_rom.keep();
        new_rom.keep();
    }

    // Starts an input from the folder clean_up left.
    void start(const uint8_t* data, size_t size) {
        if (!fs::exists(active))
            must(::link(active_rom.path.c_str(), active.c_str()) == 0, "cannot link", active);
        const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(data, 0, size));
        const size_t library_size = zero ? size_t(zero - data) : size;
        fuzz::write_file(dir / "library.json", data, library_size);
        if (zero) {
            fs::create_directories(dir / "disk");
            fuzz::write_file(disk_journal_path(dir), zero + 1, size - library_size - 1);
            fuzz::write_file(dir / "disk" / "zv.ovl.bak", std::string("ZV1OVL01"));
            // The same bytes as the tag naming the disk that overlay belongs to.
            fuzz::write_file(dir / "disk" / "zv.ovl.bak.sha1", zero + 1, size - library_size - 1);
        }
    }
};

Rig& rig() {
    static Rig* r = new Rig;
    return *r;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    rig();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Rig& r = rig();
    const fs::path& dir = r.dir;
    r.start(data, size);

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
        FUZZ_CHECK(r.nothing_outside());
    }

    ScanResult scan;
    scan.active = RomHit{&r.known, {"new.bin", r.new_rom.path, ""}};
    scan.programs.push_back(*scan.active);
    Library installed;
    install(scan, dir, &installed, &err, nullptr);
    r.clean_up();
    return 0;
}
