// Switching the active program version in a data folder: every scenario of
// the switch as one table, on ROM images forged to known CRC-32s (checked
// with zlib's own crc32).
#include "gamedata/program_switch.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "gamedata/messages.h"
#include "tests/common/file_size_limit.h"
#include "tests/common/test_files.h"
#include "tests/gamedata/install_fixtures.h"

namespace fs = std::filesystem;
using test_files::read_bytes;
using test_files::read_text;
using test_files::write_file;

namespace {

constexpr uint32_t kA = 0x7b65ca3d, kB = 0xafedb75f, kC = 0x65f7ea31;

// Always eight lower-case digits, with zeros in front (0x1234 gives "00001234"); buf has room for
// those and the closing null. Both the stored file names and the library entries use this form.
std::string hex(uint32_t v) {
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08x", v);
    return buf;
}

// A data folder with A active and A, B, C listed; B and C stored.
struct Folder {
    fs::path dir;
    // Kept in memory as the contents to expect. A scenario gets the Folder by reference and may
    // change them, as the one with changed bytes does with b.
    std::vector<uint8_t> a = fx::forged_rom(1, kA), b = fx::forged_rom(2, kB), c = fx::forged_rom(3, kC);

    // A's image goes to roms/u98.bin alone and not among the stored copies, so a file at
    // stored(kA) after a switch can only have been put there by select_program.
    explicit Folder(const fs::path& d) : dir(d) {
        fs::create_directories(dir);
        Library lib;
        lib.dir = dir;
        lib.program = {"L1.5d", true, hex(kA)};
        // Only L1.4 is untested, so after a switch to it the tested flag shows whether the whole
        // entry was taken over or just its CRC.
        lib.programs = {{"L1.5d", true, hex(kA)}, {"L1.4", false, hex(kB)}, {"L1.3", true, hex(kC)}};
        lib.sound_crc["u10"] = "01234567";
        lib.disk_origin = "zorva";
        lib.disk_sha1 = std::string(40, 'b');
        lib.content_version = 7;
        std::string err;
        // EXPECT and not ASSERT, since a fatal assertion returns from its function and gtest does
        // not allow that in a constructor.
        EXPECT_TRUE(save_library(lib, &err)) << err;
        write_file(rom(), a);
        write_file(stored(kB), b);
        write_file(stored(kC), c);
    }
    fs::path rom() const { return dir / "roms" / "u98.bin"; }
    fs::path stored(uint32_t crc) const { return dir / "roms" / "programs" / (hex(crc) + ".bin"); }
    std::string library() const { return read_text(dir / "library.json"); }
};

// The expected errors are written in English, so the language is set for each test; afterwards it
// goes to Spanish, whatever it was before.
class SelectProgram : public test_files::TempDir {
  protected:
    void SetUp() override {
        TempDir::SetUp();
        set_language(Lang::en);
    }
    void TearDown() override {
        set_language(Lang::es);
        TempDir::TearDown();
    }
};

TEST_F(SelectProgram, Scenarios) {
    // Confirms with a separate CRC routine that the forging works; otherwise a refusal below could
    // come from the fixture and not from the switch.
    ASSERT_EQ(fx::zcrc(fx::forged_rom(2, kB).data(), fx::kRom), kB);
    struct Case {
        const char* name;
        std::function<void(Folder&)> setup;
        uint32_t crc;
        std::string error;  // "" = success
        // May be null. It also runs after a refused switch, and then out still holds what the loop
        // put in it.
        std::function<void(const Folder&, const Library&)> check;
        uint64_t size_limit = 0;  // a file-size limit during the switch (0: none)
    };
    const std::vector<Case> cases = {
        {"switch keeps the replaced version and records the chosen one", [](Folder&) {}, kB, "",
         [](const Folder& f, const Library& out) {
             EXPECT_EQ(read_bytes(f.rom()), f.b);
             EXPECT_EQ(read_bytes(f.stored(kA)), f.a);
             EXPECT_EQ(out.program.crc, hex(kB));
             EXPECT_EQ(out.program.revision, "L1.4");
             EXPECT_FALSE(out.program.tested);
             ASSERT_EQ(out.programs.size(), 3u);
             EXPECT_EQ(out.programs[0].crc, hex(kA));
             EXPECT_EQ(out.programs[2].crc, hex(kC));
             EXPECT_EQ(out.sound_crc.at("u10"), "01234567");
             EXPECT_EQ(out.disk_sha1, std::string(40, 'b'));
             EXPECT_EQ(out.content_version, 7u);
             Library reread;
             std::string err;
             ASSERT_TRUE(load_library(f.dir, &reread, &err)) << err;
             EXPECT_EQ(library_text(reread), library_text(out));
             EXPECT_TRUE(test_files::temporaries(f.dir / "roms" / "programs").empty());
             EXPECT_TRUE(test_files::temporaries(f.dir / "roms").empty());
         }},
        {"the active version changes nothing, even without roms/u98.bin",
         [](Folder& f) { fs::remove(f.rom()); }, kA, "",
         [](const Folder& f, const Library& out) {
             // Asking for the active version succeeds without its ROM file; the switch neither
             // makes that file anew nor stores a copy.
             EXPECT_EQ(out.program.crc, hex(kA));
             EXPECT_FALSE(fs::exists(f.rom()));
             EXPECT_FALSE(fs::exists(f.stored(kA)));
         }},
        {"a stored copy longer than a ROM gives its first 512 KiB",
         [](Folder& f) {
             // The CRC is that of the first 512 KiB, so 100 more bytes at the end neither spoil
             // the match nor reach roms/u98.bin.
             std::vector<uint8_t> longer = f.c;
             longer.resize(longer.size() + 100, 0xee);
             write_file(f.stored(kC), longer);
         },
         kC, "", [](const Folder& f, const Library&) { EXPECT_EQ(read_bytes(f.rom()), f.c); }},
        {"a version not listed", [](Folder&) {}, 0x12345678, "that program version is not in the data folder",
         [](const Folder& f, const Library&) { EXPECT_FALSE(fs::exists(f.stored(kA))); }},
        {"a CRC in capitals is not the listed one", [](Folder&) {}, 0,
         "that program version is not in the data folder", nullptr},
        {"a listed version without its stored copy", [](Folder& f) { fs::remove(f.stored(kB)); }, kB,
         "that program version is not in the data folder",
         [](const Folder& f, const Library&) {
             // The active ROM is stored before the chosen copy is looked for, so this failed
             // switch still leaves one new file behind.
             EXPECT_EQ(read_bytes(f.stored(kA)), f.a) << "the current ROM was kept first";
             EXPECT_EQ(read_bytes(f.rom()), f.a);
         }},
        {"a stored copy whose bytes changed",
         [](Folder& f) {
             f.b[1000] ^= 1;
             write_file(f.stored(kB), f.b);
         },
         kB, hex(kB) + ".bin: changed or damaged",
         [](const Folder& f, const Library&) {
             EXPECT_EQ(read_bytes(f.rom()), f.a);
             EXPECT_TRUE(fs::exists(f.stored(kA)));
         }},
        {"a short stored copy",
         [](Folder& f) { write_file(f.stored(kB), std::vector<uint8_t>(f.b.begin(), f.b.end() - 1)); }, kB,
         hex(kB) + ".bin: changed or damaged", nullptr},
        {"no roms/u98.bin and no kept copy of the active version", [](Folder& f) { fs::remove(f.rom()); }, kB,
         "could not create " + hex(kA) + ".bin: No such file or directory",
         [](const Folder& f, const Library&) { EXPECT_FALSE(fs::exists(f.stored(kA))); }},
        {"the kept copy cannot be written", [](Folder&) {}, kB,
         "/roms/programs/" + hex(kA) + ".bin: File too large",
         [](const Folder& f, const Library&) {
             // The 4096-byte limit cuts the 512 KiB copy of A short. As that copy comes first,
             // roms/u98.bin has not been touched yet.
             EXPECT_FALSE(fs::exists(f.stored(kA))) << "no partial copy stands in its place";
             EXPECT_TRUE(test_files::temporaries(f.dir / "roms" / "programs").empty());
             EXPECT_EQ(read_bytes(f.rom()), f.a);
         },
         4096},
        {"no library", [](Folder& f) { fs::remove(f.dir / "library.json"); }, kB, "no library in ", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path d = dir / "data";
        fs::remove_all(d);
        Folder f(d);
        c.setup(f);
        // Read after setup, so that the scenario's own changes are not taken for the switch's.
        const std::string before = f.library();
        Library out;
        // Marks that show who writes what: a success must leave err alone and a failure must leave
        // out alone.
        out.disk_origin = "untouched";
        std::string err = "untouched";
        // Zero stands for kA spelt in capitals. That is the active version, yet the texts are
        // compared as they are and it is refused.
        const std::string crc = c.crc == 0 ? "7B65CA3D" : hex(c.crc);
        bool ok = false;
        {
            // The limit ends with this block, before the checks and before the next Folder writes
            // its full-size images.
            std::optional<test_files::FileSizeLimit> limit;
            if (c.size_limit) limit.emplace(c.size_limit);
            ok = select_program(d, crc, &out, &err);
        }
        if (c.error.empty()) {
            EXPECT_TRUE(ok) << err;
            EXPECT_EQ(err, "untouched");
        } else {
            EXPECT_FALSE(ok);
            EXPECT_NE(err.find(c.error), std::string::npos) << err;
            EXPECT_EQ(out.disk_origin, "untouched");
            EXPECT_EQ(f.library(), before);
        }
        if (c.check) c.check(f, out);
    }
}

// Back and forth: once both versions are stored nothing more is copied.
TEST_F(SelectProgram, RoundTripsUseTheStoredCopies) {
    Folder f(dir / "data");
    Library out;
    std::string err;
    ASSERT_TRUE(select_program(f.dir, hex(kB), &out, &err)) << err;
    // A stored copy that is no longer read back: mark it to see any rewrite.
    const auto kept_time = fs::last_write_time(f.stored(kA));
    fs::last_write_time(f.stored(kA), kept_time - std::chrono::hours(1));
    ASSERT_TRUE(select_program(f.dir, hex(kA), &out, &err)) << err;
    EXPECT_EQ(read_bytes(f.rom()), f.a);
    // By now A and B both have stored copies, so this switch away from A must leave A's copy as it
    // is; a rewrite would set its time to now and lose the mark an hour back.
    ASSERT_TRUE(select_program(f.dir, hex(kB), &out, &err)) << err;
    EXPECT_EQ(read_bytes(f.rom()), f.b);
    EXPECT_EQ(fs::last_write_time(f.stored(kA)), kept_time - std::chrono::hours(1));
    EXPECT_EQ(out.program.crc, hex(kB));
}

}  // namespace
