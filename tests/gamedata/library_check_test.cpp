// The check of a data folder against its library record, at each depth,
// on a folder that holds the whole set: intact, and with one piece damaged
// in each way the check tells apart. The disk's SHA-1 comes from sha1sum.
#include "gamedata/library_check.h"

#include <gtest/gtest.h>

#include <functional>

#include "gamedata/known.h"
#include "gamedata/messages.h"
#include "gamedata/paths.h"
#include "tests/gamedata/install_fixtures.h"

namespace fs = std::filesystem;

namespace {

const std::string kTitle = std::string("Zorvath Rampart\n\nL1.5d") + '\0';

// A data folder with the nine ROMs and the disk, and its record.
Library installed_set(const fs::path& dir, const std::string& disk_sha1) {
    Library lib;
    lib.dir = dir;
    for (const KnownRom& k : kRoms) {
        if (k.part == Part::u98) {
            if (k.crc != 0x7b65ca3d) continue;
            fx::write_file(lib.rom(), fx::forged_rom(k.crc, k.crc));
            lib.program = {k.label, k.tested, "7b65ca3d"};
            lib.programs = {lib.program};
            continue;
        }
        const size_t i = size_t(k.part) - 1;
        char crc[9];
        std::snprintf(crc, sizeof crc, "%08x", k.crc);
        fx::write_file(lib.sound_rom(i), fx::forged_rom(k.crc, k.crc));
        lib.sound_crc[kSoundKeys[i]] = crc;
    }
    fx::write_disk(lib.disk(), kTitle);
    lib.disk_sha1 = disk_sha1;
    return lib;
}

// Changes one byte in place: the file keeps its size.
void flip_byte(const fs::path& p, uint64_t at) {
    std::fstream f(p, std::ios::binary | std::ios::in | std::ios::out);
    f.seekg(std::streamoff(at));
    char c = 0;
    f.read(&c, 1);
    f.seekp(std::streamoff(at));
    c = char(c ^ 0x20);
    f.write(&c, 1);
    ASSERT_TRUE(bool(f)) << p;
}

}  // namespace

TEST(LibraryCheck, EachDepthFindsWhatItReads) {
    const fs::path root = fx::fresh_dir("library_check");
    // The digest of the intact disk, from an independent tool.
    fx::write_disk(root / "reference.raw", kTitle);
    const std::string sha1 = fx::run("sha1sum " + fx::q(root / "reference.raw")).out.substr(0, 40);
    ASSERT_EQ(sha1.size(), 40u);
    fs::remove(root / "reference.raw");

    // What the check tells at the depths sizes, roms and full.
    enum Fault { ok, changed, wrong_size, missing };
    auto told = [](Fault f, const fs::path& piece) {
        const std::string name = path_to_utf8(piece);
        switch (f) {
            case changed:
                return fmt(S{155} /* %s: changed or damaged */, name);
            case wrong_size:
                return fmt(Msg::piece_wrong_size, name);
            case missing:
                return fmt(Msg::piece_missing, name);
            default:
                return std::string();
        }
    };
    struct Case {
        const char* what;
        size_t piece;  // the damaged file: 0 the disk, 1 .. 8 the sound ROMs
        std::function<void(const fs::path&)> damage;
        Fault at_depth[3];
    };
    const Case cases[] = {
        {"intact", 0, [](const fs::path&) {}, {ok, ok, ok}},
        {"one byte of the disk changed, in the middle",
         0,
         [](const fs::path& p) { flip_byte(p, fx::kDisk / 2 + 12345); },
         {ok, ok, changed}},
        {"the disk's last byte changed",
         0,
         [](const fs::path& p) { flip_byte(p, fx::kDisk - 1); },
         {ok, ok, changed}},
        {"one byte of a sound ROM changed",
         5,
         [](const fs::path& p) { flip_byte(p, 1000); },
         {ok, changed, changed}},
        {"the disk cut short",
         0,
         [](const fs::path& p) { fs::resize_file(p, fx::kDisk - 512); },
         {wrong_size, wrong_size, wrong_size}},
        {"a sound ROM gone", 5, [](const fs::path& p) { fs::remove(p); }, {missing, missing, missing}},
    };
    const LibraryCheck depths[3] = {LibraryCheck::sizes, LibraryCheck::roms, LibraryCheck::full};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Library lib = installed_set(root / ("set" + std::to_string(n++)), sha1);
        const fs::path piece = c.piece == 0 ? lib.disk() : lib.sound_rom(c.piece - 1);
        c.damage(piece);
        for (int d = 0; d < 3; ++d)
            EXPECT_EQ(library_fault(lib, depths[d]), told(c.at_depth[d], piece)) << "depth " << d;
        fs::remove_all(lib.dir);
    }
    fs::remove_all(root);
}
