/*
 * Runs scan() over fixture files and checks each part of its result: the active program, the
 * programs and sound ROMs found, the disk image, the unknown files and the issues. One table holds
 * the rules of choice, with all paths of a row going to a single scan in their order; the later
 * tests look at names inside a zip, the missing parts, cancelling and paths that cannot be looked
 * at. The fixture paths are relative, so the tests have to run from the folder that holds
 * fixtures/.
 */
#include "gamedata/scan.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "gamedata/messages.h"
#include "tests/common/test_files.h"

namespace fs = std::filesystem;

namespace {

const std::string kDir = "fixtures/scan/";
const std::string kSep = " \u203a ";

// Puts the language back in its destructor, so a failed ASSERT that leaves the test early does not
// change it for later tests.
struct LangGuard {
    Lang saved = language();
    ~LangGuard() { set_language(saved); }
};

// Gives the address of the entry in kRoms, which is what a hit's rom points to, so the tests
// compare pointers. A name not in the table gives null.
const KnownRom* rom_named(const char* set_file) {
    for (const KnownRom& r : kRoms)
        if (std::string(r.set_file) == set_file) return &r;
    return nullptr;
}

struct Case {
    const char* what;
    std::vector<std::string> paths;  // under fixtures/scan/
    const char* active;              // set file of the active program, or null
    std::vector<const char*> programs;
    size_t sound;
    // An int, so that -1 can stand beside the DiskHit kinds.
    int disk_kind;          // -1: none
    std::string disk_name;  // relative to fixtures/scan/ unless it holds the separator
    // Compared by address with kDisks; null for a raw or headed image and for a CHD that is not in
    // the table.
    const KnownDisk* disk_known;
    // Where the disk's data start in the file: 40 after the 40-byte line of a headed image,
    // otherwise 0.
    uint64_t disk_offset;
    std::vector<std::string> unknown;
    // Name and message. A message that ends in "(" is only the start of the expected one, and an
    // empty message is not allowed because the loop looks at its last character.
    std::vector<std::pair<std::string, std::string>> issues;
};

std::string p(const std::string& rel) {
    return kDir + rel;
}

TEST(Scan, Cases) {
    LangGuard g;
    set_language(Lang::en);
    // The version in the message is the one active after the later file was read, and the issue
    // carries that later file's name. L1.4 then L1.5d and L1.5d then L1.4 both tell of L1.5d, each
    // under its second file.
    const std::string m139_l15d = fmt(S{139}, "L1.5d"), m139_l13 = fmt(S{139}, "L1.3");
    const std::string bad_chd = "no es un CHD válido (";
    // The rows on choice: a tested program takes the active place from an untested one found
    // earlier, and of several untested ones the first stays. A known CHD takes the place of a raw
    // image found earlier; an unknown CHD replaces neither a raw image nor another unknown one. A
    // disk that loses this choice leaves no issue, while a second program version does. Contents
    // decide and names do not, so names/zv-l15d.u98 is listed as unknown.
    const Case cases[] = {
        {"emulator set: zip of ROMs and its CHD",
         {"set"},
         "zv-l15d.u98",
         {"zv-l15d.u98"},
         8,
         DiskHit::chd,
         "set/zorva.chd",
         &kDisks[0],
         0,
         {},
         {}},
        {"untested then tested",
         {"roms/zv-l14.u98", "roms/zv-l15d.u98"},
         "zv-l15d.u98",
         {"zv-l14.u98", "zv-l15d.u98"},
         0,
         -1,
         "",
         nullptr,
         0,
         {},
         {{p("roms/zv-l15d.u98"), m139_l15d}}},
        {"tested then untested",
         {"roms/zv-l15d.u98", "roms/zv-l14.u98"},
         "zv-l15d.u98",
         {"zv-l15d.u98", "zv-l14.u98"},
         0,
         -1,
         "",
         nullptr,
         0,
         {},
         {{p("roms/zv-l14.u98"), m139_l15d}}},
        {"two untested: the first stays",
         {"roms/zv-l13.u98", "roms/zv-l14.u98", "roms/zv-p47.u98"},
         "zv-l13.u98",
         {"zv-l13.u98", "zv-l14.u98", "zv-p47.u98"},
         0,
         -1,
         "",
         nullptr,
         0,
         {},
         {{p("roms/zv-l14.u98"), m139_l13}, {p("roms/zv-p47.u98"), m139_l13}}},
        {"the same program twice",
         {"roms/zv-l14.u98", "roms/zv-l14.u98"},
         "zv-l14.u98",
         {"zv-l14.u98"},
         0,
         -1,
         "",
         nullptr,
         0,
         {},
         {}},
        {"unknown 512 KiB files, one name per content",
         {"unknown/a.bin", "unknown/b.bin", "unknown/a_copy.bin"},
         nullptr,
         {},
         0,
         -1,
         "",
         nullptr,
         0,
         {p("unknown/a.bin"), p("unknown/b.bin")},
         {}},
        {"a 512 KiB zip is a ROM by its size",
         {"zips/exact512k.zip"},
         nullptr,
         {},
         0,
         -1,
         "",
         nullptr,
         0,
         {p("zips/exact512k.zip")},
         {}},
        {"names decide nothing",
         {"names/u10.bin", "names/zv-l15d.u98", "names/disk.chd"},
         "zv-l14.u98",
         {"zv-l14.u98"},
         0,
         -1,
         "",
         nullptr,
         0,
         {p("names/zv-l15d.u98")},
         {}},
        {"a ROM in a zip by its directory CRC",
         {"zips/rom_in_zip.zip"},
         "zv-l13.u98",
         {"zv-l13.u98"},
         0,
         -1,
         "",
         nullptr,
         0,
         {},
         {}},
        {"raw image, then a known CHD replaces it",
         {"disks/raw.img", "disks/known.chd"},
         nullptr,
         {},
         0,
         DiskHit::chd,
         "disks/known.chd",
         &kDisks[0],
         0,
         {},
         {}},
        {"known CHD first: raw and unknown CHD stay out",
         {"disks/known.chd", "disks/raw.img", "disks/unknown1.chd"},
         nullptr,
         {},
         0,
         DiskHit::chd,
         "disks/known.chd",
         &kDisks[0],
         0,
         {},
         {}},
        {"two unknown CHDs: the first stays",
         {"disks/unknown1.chd", "disks/unknown2.chd"},
         nullptr,
         {},
         0,
         DiskHit::chd,
         "disks/unknown1.chd",
         nullptr,
         0,
         {},
         {}},
        {"raw first, then an unknown CHD: raw stays",
         {"disks/raw.img", "disks/unknown1.chd"},
         nullptr,
         {},
         0,
         DiskHit::raw,
         "disks/raw.img",
         nullptr,
         0,
         {},
         {}},
        {"AG image: data after its 40-byte line",
         {"disks/headed.img"},
         nullptr,
         {},
         0,
         DiskHit::headed,
         "disks/headed.img",
         nullptr,
         40,
         {},
         {}},
        {"AG line longer than the head: passed over",
         {"disks/headed_far.img"},
         nullptr,
         {},
         0,
         -1,
         "",
         nullptr,
         0,
         {},
         {}},
        {"another game's CHD",
         {"disks/other_game.chd"},
         nullptr,
         {},
         0,
         -1,
         "",
         nullptr,
         0,
         {},
         {{p("disks/other_game.chd"), tr(S{140})}}},
        {"zip entries: .CHD probed, .chd.bak not, a fake .chd reported",
         {"zips/upper.zip"},
         nullptr,
         {},
         0,
         DiskHit::chd,
         "upper.zip" + kSep + "DISCO/ZORVA.CHD",
         &kDisks[0],
         0,
         {},
         {{"upper.zip" + kSep + "fake.chd", bad_chd}}},
        {"a broken zip and a broken CHD",
         {"zips/broken.zip", "disks/bad.chd"},
         nullptr,
         {},
         0,
         -1,
         "",
         nullptr,
         0,
         {},
         {{p("zips/broken.zip"), "broken.zip no es un zip válido o está incompleto ("},
          {p("disks/bad.chd"), bad_chd}}},
        {"CHD headers that read, of images that do not open",
         {"disks/cut_map.chd", "disks/bad_map.chd"},
         nullptr,
         {},
         0,
         -1,
         "",
         nullptr,
         0,
         {},
         {{p("disks/cut_map.chd"), "está dañado (datos fuera del archivo)"},
          {p("disks/bad_map.chd"), "está dañado ("}}},
        {"a missing path among others",
         {"no/such/file.bin", "roms/u36-l1"},
         nullptr,
         {},
         1,
         -1,
         "",
         nullptr,
         0,
         {},
         {{p("no/such/file.bin"), tr(S{143})}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<fs::path> paths;
        for (const auto& r : c.paths) paths.push_back(p(r));
        ScanResult r = scan(paths, nullptr);
        if (c.active) {
            ASSERT_TRUE(r.active);
            EXPECT_EQ(r.active->rom, rom_named(c.active));
        } else {
            EXPECT_FALSE(r.active);
        }
        ASSERT_EQ(r.programs.size(), c.programs.size());
        for (size_t i = 0; i < c.programs.size(); ++i) EXPECT_EQ(r.programs[i].rom, rom_named(c.programs[i]));
        EXPECT_EQ(r.sound.size(), c.sound);
        if (c.disk_kind < 0) {
            EXPECT_FALSE(r.disk);
        } else {
            ASSERT_TRUE(r.disk);
            EXPECT_EQ(int(r.disk->kind), c.disk_kind);
            // A plain file is named by its path, so "disks/raw.img" becomes
            // "fixtures/scan/disks/raw.img"; a find in a zip is named by the zip's bare file name
            // and the entry, and takes no folder in front.
            std::string want = c.disk_name.find(kSep) == std::string::npos ? p(c.disk_name) : c.disk_name;
            EXPECT_EQ(r.disk->found.name, want);
            EXPECT_EQ(r.disk->known, c.disk_known);
            EXPECT_EQ(r.disk->offset, c.disk_offset);
            // A SHA-1 comes with a CHD, known or not; raw and headed images have none.
            EXPECT_EQ(r.disk->sha1.empty(), c.disk_kind != DiskHit::chd);
        }
        EXPECT_EQ(r.unknown, c.unknown);
        ASSERT_EQ(r.issues.size(), c.issues.size());
        for (size_t i = 0; i < c.issues.size(); ++i) {
            EXPECT_EQ(r.issues[i].name, c.issues[i].first);
            if (c.issues[i].second.back() == '(')
                EXPECT_EQ(r.issues[i].message.rfind(c.issues[i].second, 0), 0u) << r.issues[i].message;
            else
                EXPECT_EQ(r.issues[i].message, c.issues[i].second);
        }
    }
}

// For a find in a zip, path is the zip on disk, entry the name inside it and name the two joined
// by kSep.
TEST(Scan, EmulatorSetDetails) {
    ScanResult r = scan({p("set")}, nullptr);
    ASSERT_TRUE(r.active);
    EXPECT_EQ(r.active->found.name, "zorva.zip" + kSep + "zv-l15d.u98");
    EXPECT_EQ(r.active->found.entry, "zv-l15d.u98");
    EXPECT_EQ(r.active->found.path, fs::path(p("set")) / "zorva.zip");
    ASSERT_EQ(r.sound.size(), 8u);
    for (const auto& [part, hit] : r.sound) EXPECT_EQ(hit.rom->part, part);
    // One program and the eight sound ROMs make the set whole; the disk is not one of the parts
    // counted.
    EXPECT_TRUE(r.missing().empty());
    ASSERT_TRUE(r.disk);
    EXPECT_EQ(r.disk->sha1, kDisks[0].sha1);
    EXPECT_TRUE(r.disk->found.entry.empty());
}

TEST(Scan, MissingAndCancel) {
    ScanResult empty;
    auto all = empty.missing();
    ASSERT_EQ(all.size(), 9u);
    EXPECT_EQ(all[0], Part::u98);
    // The program part comes first, so the eight sound parts sit one place later, at 1 to 8.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(all[size_t(i) + 1], kSoundPartsList[i]);
    ScanResult only_program = scan({p("roms/zv-l14.u98")}, nullptr);
    auto sound = only_program.missing();
    EXPECT_EQ(sound, std::vector<Part>(std::begin(kSoundPartsList), std::end(kSoundPartsList)));

    std::atomic<bool> cancel{true};
    // The flag is set before the start, so even the path that does not exist leaves no issue.
    ScanResult none = scan({p("set"), p("roms"), p("no/such")}, &cancel);
    EXPECT_FALSE(none.active);
    EXPECT_TRUE(none.programs.empty() && none.sound.empty() && none.unknown.empty() && none.issues.empty());
    EXPECT_FALSE(none.disk);

    std::atomic<bool> go{false};
    ScanResult whole = scan({p("roms")}, &go);
    EXPECT_EQ(whole.programs.size(), 5u);
    EXPECT_EQ(whole.sound.size(), 8u);
    EXPECT_EQ(whole.issues.size(), 4u);  // every program version after the first
}

// A path the scan cannot look at is told by its reason: a link loop is no
// missing file.
TEST(Scan, LinkLoopIsNotAMissingFile) {
    const fs::path dir = test_files::fresh_dir("scan_loop");
    // A link to itself: following it ends in ELOOP, although the link does exist in the folder.
    fs::create_symlink(dir / "loop", dir / "loop");
    ScanResult r = scan({dir / "loop", dir / "absent"}, nullptr);
    ASSERT_EQ(r.issues.size(), 2u);
    EXPECT_EQ(r.issues[0].message, std::string(tr(S{141})) + ": " + system_text(ELOOP));
    EXPECT_EQ(r.issues[1].message, tr(S{143}));
    // remove_all takes a link away without following it, so the loop does not get in its way.
    fs::remove_all(dir);
}

}  // namespace
