/*
 * Pins down the library record: the JSON text written for it, what a load accepts and refuses, the
 * paths and completeness derived from it, the origin shown for its disk, and the default data
 * folder. To check the text, a record is also turned into a Python expression that python3
 * serialises, and the two results are compared byte by byte. The load tests write small
 * library.json files by hand, so save and load meet only in the round trip. Running them needs
 * python3, and the disk origin test expects Spanish as the current language when it starts.
 */
#include "gamedata/library.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "gamedata/checksum.h"
#include "gamedata/known.h"
#include "gamedata/messages.h"
#include "gamedata/paths.h"
#include "tests/common/env_guard.h"
#include "tests/common/test_files.h"

namespace fs = std::filesystem;

namespace {

// The prefix keeps these folders apart from those of other tests that use the same helper.
fs::path fresh_dir(const std::string& name) {
    return test_files::fresh_dir("library_test_" + name);
}

using test_files::EnvGuard;
using test_files::read_text;
using test_files::write_file;

// Returns what the command writes to standard output. A failed popen gives an empty string and the
// exit status is not passed on, so a python3 that cannot run shows up as a text mismatch in the
// caller.
std::string run(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// A Python expression for a text, passed as hex so no quoting can go wrong.
std::string py_text(const std::string& s) {
    // An empty text gives bytes.fromhex(''), which is still a valid expression, so callers need no
    // special case for it.
    std::string hex = to_hex(std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
    return "bytes.fromhex('" + hex + "').decode('utf-8')";
}

// Python spells its booleans True and False; json.dumps turns them into the lower-case JSON words.
std::string py_version(const ProgramInfo& p) {
    return "{'crc': " + py_text(p.crc) + ", 'revision': " + py_text(p.revision) +
           ", 'tested': " + (p.tested ? "True" : "False") + "}";
}

// What library.json must hold, built in Python straight from the record's
// fields and serialised by Python's own json module.
std::string python_text(const Library& lib) {
    // Python integers have no upper limit, so even 18446744073709551615 reaches the JSON text
    // without rounding.
    std::string obj = "{'content_version': " + std::to_string(lib.content_version) + ", 'format': 1";
    // The disk object depends on the SHA-1 alone and the program object on its CRC alone: an
    // origin without a digest is left out, while a digest with an empty origin is still written.
    if (!lib.disk_sha1.empty())
        obj +=
            ", 'disk': {'origin': " + py_text(lib.disk_origin) + ", 'sha1': " + py_text(lib.disk_sha1) + "}";
    if (!lib.program.crc.empty()) obj += ", 'program': " + py_version(lib.program);
    // Every element is followed by a comma, also the last one. Python allows that in list and dict
    // literals, so the loops below need no separator logic.
    obj += ", 'programs': [";
    for (const ProgramInfo& p : lib.programs) obj += py_version(p) + ", ";
    obj += "], 'sound': {";
    for (const auto& [k, v] : lib.sound_crc) obj += py_text(k) + ": " + py_text(v) + ", ";
    obj += "}}";
    fs::path script = test_files::temp_root() / "library_test_ref.py";
    // sort_keys orders keys by code point, which for UTF-8 is the same as byte order.
    // ensure_ascii=False leaves letters outside ASCII as they are, and writing encoded bytes to
    // sys.stdout.buffer keeps the locale's encoding out of the result.
    write_file(script,
               "import json, sys\n"
               "obj = " +
                   obj +
                   "\n"
                   "sys.stdout.buffer.write((json.dumps(obj, indent=2, sort_keys=True, ensure_ascii=False) + "
                   "'\\n').encode('utf-8'))\n");
    return run("python3 " + script.string());
}

// A record with every member filled. The active program is the second of the two listed versions,
// so a change that moves it to the front is noticed, and the eight sound CRCs all differ: entry 3
// is 00000003.
Library full_library() {
    Library lib;
    lib.program = {"L1.5d", true, "7b65ca3d"};
    lib.programs = {{"L1.4", false, "afedb75f"}, {"L1.5d", true, "7b65ca3d"}};
    for (size_t i = 0; i < 8; i++) lib.sound_crc[kSoundKeys[i]] = "0000000" + std::to_string(i);
    lib.disk_origin = "placa real (con datos de operador)";
    lib.disk_sha1 = "c867000d5d5fccf5e40f7f2ff4376f9f9460252c";
    return lib;
}

}  // namespace

TEST(LibraryText, MatchesPythonJson) {
    std::vector<Library> cases;
    cases.push_back(Library{});
    cases.push_back(full_library());
    Library odd = full_library();
    // Escapes and UTF-8: quotes, backslash, control bytes, DEL, letters
    // outside ASCII, and keys that sort by byte beyond ASCII.
    odd.program = {"L1.5d AnyIDE (no oficial) \"ñ\" \\ \x01\x1f\x7f\t\n\r\b\f /", false, "230f55fb"};
    // The program stays set while the list is empty: the writer must put out an empty list and not
    // add the active version, which is something the loader does.
    odd.programs = {};
    // By byte the order is U10 (55), u10 (75), z (7A), then the key that starts with E2. The value
    // of that last key is a four-byte UTF-8 sequence, which must come out raw and not as an
    // escaped surrogate pair.
    odd.sound_crc = {
        {"u10", "b6cc155f"}, {"z\xc3\xb1", "x"}, {"\xe2\x82\xac", "\xf0\x9f\x8e\xae"}, {"U10", ""}};
    odd.disk_origin = "";
    odd.disk_sha1 = "0123";
    // The largest 64-bit value: a writer that went through a signed integer or a double would
    // print something else.
    odd.content_version = 18446744073709551615ull;
    cases.push_back(odd);
    Library disk_only;
    disk_only.disk_sha1 = "a37a2c5e52ea936a715210d237874dd573bb002f";
    disk_only.disk_origin = "dump set zorva.chd";
    // Zero must be written as zero and not be taken for a missing value and replaced by the
    // default of 1.
    disk_only.content_version = 0;
    cases.push_back(disk_only);

    for (size_t i = 0; i < cases.size(); i++) {
        SCOPED_TRACE(i);
        std::string mine = library_text(cases[i]);
        EXPECT_EQ(mine, python_text(cases[i]));
    }
    // The one expectation that does not depend on Python. It fixes the defaults, the empty list
    // and object on one line, and the newline at the end.
    EXPECT_EQ(library_text(Library{}),
              "{\n  \"content_version\": 1,\n  \"format\": 1,\n  \"programs\": [],\n  \"sound\": {}\n}\n");
}

TEST(LibraryText, SaveThenLoadGivesSameBytes) {
    fs::path dir = fresh_dir("roundtrip");
    Library lib = full_library();
    lib.dir = dir;
    // Differs from the default of 1, so the value after loading proves that the member was read
    // from the file.
    lib.content_version = 42;
    std::string err;
    ASSERT_TRUE(save_library(lib, &err)) << err;
    std::string first = read_text(dir / "library.json");
    EXPECT_EQ(first, library_text(lib));
    // A finished save must leave no temporary file beside the record.
    EXPECT_FALSE(fs::exists(dir / "library.json.tmp"));

    Library back;
    ASSERT_TRUE(load_library(dir, &back, &err)) << err;
    // The folder is not part of the JSON text; the loader takes it from its argument.
    EXPECT_EQ(back.dir, dir);
    EXPECT_EQ(back.content_version, 42u);
    EXPECT_EQ(back.programs.size(), 2u);
    // The list comes back in the file's order. The active version, 7b65ca3d, stays second and is
    // not added again, which is why the size is still 2.
    EXPECT_EQ(back.programs[0].crc, "afedb75f");
    // Writing the loaded record again compares all the written members at once, including those
    // not checked one by one above.
    EXPECT_EQ(library_text(back), first);
    // Python reads the file as the same document.
    std::string py =
        run("python3 -c \"import json,sys; d=json.load(open(sys.argv[1],encoding='utf-8')); "
            "print(d['program']['revision'], d['disk']['sha1'], len(d['sound']), d['content_version'])\" " +
            (dir / "library.json").string());
    EXPECT_EQ(py, "L1.5d c867000d5d5fccf5e40f7f2ff4376f9f9460252c 8 42\n");
}

namespace {

// One library.json and the answer expected for it. The message is an id in the message table: 151
// is filled with the folder, 152 with the path of the file itself.
struct LoadCase {
    const char* what;
    std::optional<std::string> file;  // nullopt: no library.json at all
    int message;                      // 0 = loads
};

}  // namespace

TEST(LoadLibrary, RefusesMissingDamagedAndWronglyTyped) {
    // Cases with 0 show where the loader is lenient: unknown members are ignored, and a programs
    // or sound member of another type does not stop the load. A wrong type in format,
    // content_version, program, disk or a text inside them refuses the whole file.
    const LoadCase cases[] = {
        {"missing file", std::nullopt, 151},
        {"empty file", "", 152},
        {"array", "[]", 152},
        {"syntax error", "{\"format\": 1,", 152},
        {"comment", "// hi\n{\"format\": 1}", 152},
        {"no format (old file)", "{\"programs\": []}", 152},
        {"format 2", "{\"format\": 2}", 152},
        {"format as text", "{\"format\": \"1\"}", 152},
        {"format as boolean", "{\"format\": true}", 152},
        {"content_version as text", "{\"format\": 1, \"content_version\": \"3\"}", 152},
        {"program not an object", "{\"format\": 1, \"program\": \"7b65ca3d\"}", 152},
        {"program null", "{\"format\": 1, \"program\": null}", 152},
        {"tested as number", "{\"format\": 1, \"program\": {\"tested\": 1}}", 152},
        {"crc as number", "{\"format\": 1, \"program\": {\"crc\": 5}}", 152},
        // A crc names the file roms/programs/<crc>.bin: eight hex digits only.
        {"crc climbing out", "{\"format\": 1, \"program\": {\"crc\": \"../../../../x\"}}", 152},
        {"crc absolute", "{\"format\": 1, \"program\": {\"crc\": \"/tmp/x\"}}", 152},
        {"crc of 7 digits", "{\"format\": 1, \"program\": {\"crc\": \"7b65ca3\"}}", 152},
        {"crc of 9 digits", "{\"format\": 1, \"program\": {\"crc\": \"7b65ca3d0\"}}", 152},
        {"crc with a separator", "{\"format\": 1, \"program\": {\"crc\": \"7b65/a3d\"}}", 152},
        {"crc with a zero byte", "{\"format\": 1, \"program\": {\"crc\": \"7b65ca3\\u0000\"}}", 152},
        {"element crc climbing out", "{\"format\": 1, \"programs\": [{\"crc\": \"..\"}]}", 152},
        {"element crc absolute", "{\"format\": 1, \"programs\": [{\"crc\": \"/etc/passwd\"}]}", 152},
        {"crc in capitals", "{\"format\": 1, \"program\": {\"crc\": \"7B65CA3D\"}}", 0},
        {"crc empty", "{\"format\": 1, \"program\": {\"crc\": \"\"}}", 0},
        {"element revision as number", "{\"format\": 1, \"programs\": [{\"revision\": 1}]}", 152},
        {"disk not an object", "{\"format\": 1, \"disk\": []}", 152},
        {"disk sha1 as number", "{\"format\": 1, \"disk\": {\"sha1\": 1}}", 152},
        {"disk origin null", "{\"format\": 1, \"disk\": {\"origin\": null}}", 152},
        {"bad UTF-8", "{\"format\": 1, \"sound\": {\"u10\": \"\xff\"}}", 152},
        // Numbers: integers in range only, never a cast of a fraction or of
        // a value the member cannot hold.
        {"format 1.5", "{\"format\": 1.5}", 152},
        {"format 1.0", "{\"format\": 1.0}", 152},
        {"format 1e0", "{\"format\": 1e0}", 152},
        {"format 1e300", "{\"format\": 1e300}", 152},
        {"format -1", "{\"format\": -1}", 152},
        {"format 2^64+1", "{\"format\": 18446744073709551617}", 152},
        {"content_version 1e300", "{\"format\": 1, \"content_version\": 1e300}", 152},
        {"content_version 2.5", "{\"format\": 1, \"content_version\": 2.5}", 152},
        {"content_version -3", "{\"format\": 1, \"content_version\": -3}", 152},
        {"content_version 2^64", "{\"format\": 1, \"content_version\": 18446744073709551616}", 152},
        {"minimal", "{\"format\": 1}", 0},
        {"programs of another type", "{\"format\": 1, \"programs\": {\"crc\": 5}}", 0},
        {"sound of another type", "{\"format\": 1, \"sound\": [1, 2]}", 0},
        {"foreign members", "{\"format\": 1, \"extra\": [1], \"program\": {\"x\": 1}}", 0},
        {"content_version 2^64-1", "{\"format\": 1, \"content_version\": 18446744073709551615}", 0},
    };
    fs::path dir = fresh_dir("load");
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The folder is shared by all cases, so the previous file has to go first. Removing a file
        // that is not there only returns false, so the first pass works too.
        fs::remove(dir / "library.json");
        if (c.file) write_file(dir / "library.json", *c.file);
        Library out;
        // Markers for both outcomes: a refused load must leave the caller's record as it was, and
        // a successful one must leave the old error text alone.
        out.disk_sha1 = "keep";
        std::string err = "old";
        bool ok = load_library(dir, &out, &err);
        if (c.message == 0) {
            EXPECT_TRUE(ok) << err;
            EXPECT_EQ(err, "old");
            EXPECT_EQ(out.dir, dir);
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(out.disk_sha1, "keep");
            std::string expect = c.message == 151 ? fmt(S{151}, path_to_utf8(dir))
                                                  : fmt(S{152}, path_to_utf8(dir / "library.json"));
            EXPECT_EQ(err, expect);
        }
        // The error text is optional: the same answer without one.
        EXPECT_EQ(load_library(dir, &out, nullptr), ok);
    }
}

// One Library object is loaded again and again, so these checks also show that a load replaces the
// members of the one before.
TEST(LoadLibrary, ReadsMembersAndDefaults) {
    fs::path dir = fresh_dir("members");
    Library lib;
    std::string err;

    write_file(dir / "library.json", "{\"format\": 1}");
    ASSERT_TRUE(load_library(dir, &lib, &err));
    EXPECT_EQ(lib.content_version, 1u);
    EXPECT_TRUE(lib.program.crc.empty());
    EXPECT_TRUE(lib.programs.empty());
    // A record with only a format loads without error but is not complete: loading and
    // completeness are separate questions.
    EXPECT_FALSE(lib.complete());

    // The active version is put in front of an empty list.
    write_file(dir / "library.json",
               "{\"format\": 1, \"content_version\": 9, \"program\": {\"crc\": \"7b65ca3d\", \"revision\": "
               "\"L1.5d\","
               " \"tested\": true}, \"programs\": [], \"disk\": {\"sha1\": \"ab\"}}");
    ASSERT_TRUE(load_library(dir, &lib, &err));
    EXPECT_EQ(lib.content_version, 9u);
    ASSERT_EQ(lib.programs.size(), 1u);
    EXPECT_EQ(lib.programs[0].crc, "7b65ca3d");
    EXPECT_EQ(lib.programs[0].revision, "L1.5d");
    EXPECT_TRUE(lib.programs[0].tested);
    EXPECT_EQ(lib.disk_sha1, "ab");
    EXPECT_EQ(lib.disk_origin, "");

    // Already listed: nothing inserted, the file's order kept; elements of
    // other types skipped.
    write_file(
        dir / "library.json",
        "{\"format\": 1, \"program\": {\"crc\": \"7b65ca3d\"}, \"programs\": [{\"crc\": \"afedb75f\"}, 3, "
        "{\"crc\": \"7b65ca3d\", \"revision\": \"L1.5d\"}, \"x\"]}");
    ASSERT_TRUE(load_library(dir, &lib, &err));
    // Of the four elements the 3 and the "x" are dropped. A size of 2 also means that the entry
    // from the previous load is gone.
    ASSERT_EQ(lib.programs.size(), 2u);
    EXPECT_EQ(lib.programs[0].crc, "afedb75f");
    // The program member gives only a CRC here, so the two are matched by CRC and the listed entry
    // keeps its own revision.
    EXPECT_EQ(lib.programs[1].revision, "L1.5d");

    // A library whose first sound member is `first`, the other
    // seven valid.
    auto write_with_sound = [&](const std::string& first) {
        // Only the entry for u10 is replaced: the loop starts at 1 and adds the keys u11 to u36
        // with valid values.
        std::string sound = "{" + first;
        for (size_t i = 1; i < 8; i++) sound += std::string(", \"") + kSoundKeys[i] + "\": \"00000000\"";
        sound += "}";
        // Program and disk are filled in, so the sound entries alone decide whether complete()
        // holds. The program CRC has eight digits because the loader refuses a shorter one.
        write_file(
            dir / "library.json",
            "{\"format\": 1, \"program\": {\"crc\": \"00000001\"}, \"disk\": {\"sha1\": \"2\"}, \"sound\": " +
                sound + "}");
    };

    // Eight sound members, one of them a number: seven entries, incomplete.
    write_with_sound("\"u10\": 1");
    ASSERT_TRUE(load_library(dir, &lib, &err));
    // The numeric entry is skipped and does not fail the load, unlike a number in the program's
    // crc.
    EXPECT_EQ(lib.sound_crc.size(), 7u);
    EXPECT_FALSE(lib.complete());
    EXPECT_EQ(lib.sound().size(), 7u);

    // Eight entries, one of them under a foreign key: u10 is missing, so
    // the library is incomplete (a complete one would leave the board a
    // sound ROM short); the seven recorded ones are listed.
    write_with_sound("\"x99\": \"1\"");
    ASSERT_TRUE(load_library(dir, &lib, &err));
    EXPECT_EQ(lib.sound_crc.size(), 8u);
    EXPECT_FALSE(lib.complete());
    auto paths = lib.sound();
    ASSERT_EQ(paths.size(), 7u);
    // Missing ROMs leave no gap in the list. With u10 absent, index 0 is u11, so an index into
    // sound() is a board position only when all eight are recorded.
    EXPECT_EQ(paths[0], dir / "roms" / "u11.bin");
    EXPECT_EQ(paths[6], dir / "roms" / "u36.bin");
}

// Works on a record filled in by hand, with no file behind it: the paths are put together from
// dir, and completeness is judged from the recorded members.
TEST(Library, PathsAndOrder) {
    Library lib;
    lib.dir = path_from_utf8("/datos/canci\xc3\xb3n");
    EXPECT_EQ(path_to_utf8(lib.rom()), "/datos/canci\xc3\xb3n/roms/u98.bin");
    EXPECT_EQ(path_to_utf8(lib.disk()), "/datos/canci\xc3\xb3n/disk/zv.raw");
    EXPECT_EQ(path_to_utf8(lib.overlay()), "/datos/canci\xc3\xb3n/disk/zv.ovl");
    EXPECT_EQ(path_to_utf8(lib.saves()), "/datos/canci\xc3\xb3n/saves");
    // Board order, whatever the map's key order: u33 sorts before u36 but
    // after u13 either way; put them in reverse to be sure.
    for (int i = 7; i >= 0; i--) lib.sound_crc[kSoundKeys[i]] = "v";
    auto s = lib.sound();
    ASSERT_EQ(s.size(), 8u);
    // The order is spelled out instead of being read from kSoundKeys, so a wrong order in that
    // table would fail here.
    const char* order[] = {"u10", "u11", "u12", "u13", "u33", "u34", "u35", "u36"};
    for (size_t i = 0; i < 8; i++) EXPECT_EQ(s[i], lib.dir / "roms" / (std::string(order[i]) + ".bin"));
    // Completeness needs three things, added one at a time: the eight sound entries, then a
    // program CRC, then a disk SHA-1. The values "v" and "x" are enough, so complete() looks for
    // presence and not for a valid digest.
    EXPECT_FALSE(lib.complete());
    lib.program.crc = "7b65ca3d";
    EXPECT_FALSE(lib.complete());
    lib.disk_sha1 = "x";
    EXPECT_TRUE(lib.complete());
}

TEST(Library, DiskOriginFollowsSha1NotStoredText) {
    Library lib;
    // With no SHA-1 recorded the text is message 160, which is a separate case from a digest that
    // is not known.
    EXPECT_EQ(disk_origin_text(lib), tr(S{160}));
    // A library written by an earlier version keeps the origin text it
    // stored then; what is shown comes from the digest alone.
    lib.disk_origin = "zorva.chd (older text)";
    lib.disk_sha1 = "0000000000000000000000000000000000000000";
    EXPECT_EQ(disk_origin_text(lib), "desconocido (no verificado)");
    lib.disk_sha1 = "c867000d5d5fccf5e40f7f2ff4376f9f9460252c";
    EXPECT_EQ(disk_origin_text(lib), "placa real (con datos de operador)");
    lib.disk_sha1 = "a37a2c5e52ea936a715210d237874dd573bb002f";
    EXPECT_EQ(disk_origin_text(lib), "set de volcado zorva.chd");
    // The same record now reads in English, so the text is chosen at each call and not kept. The
    // test puts Spanish back at its end, since the language outlives it.
    set_language(Lang::en);
    EXPECT_EQ(disk_origin_text(lib), "dump set zorva.chd");
    lib.disk_sha1 = "c867000d5d5fccf5e40f7f2ff4376f9f9460252c";
    EXPECT_EQ(disk_origin_text(lib), "real board (with operator data)");
    lib.disk_sha1 = "a37a2c5e52ea936a715210d237874dd573bb002f";
    // The digest from the line above in capitals. It is no longer recognised, because the
    // comparison is on the exact lower-case text.
    lib.disk_sha1 = "A37A2C5E52EA936A715210D237874DD573BB002F";
    EXPECT_EQ(disk_origin_text(lib), "unknown (not verified)");
    set_language(Lang::es);
}

// Walks the rules from strongest to weakest: portable.txt beside the program, then LOCALAPPDATA,
// then HOME, and last the data folder beside the program. Each block sets its own environment, and
// the guards end with the block.
TEST(DefaultDataDir, RulesInOrder) {
    fs::path exe = fresh_dir("exe");
    {
        EnvGuard l("LOCALAPPDATA", "/local/app");
        EnvGuard h("HOME", "/home/x");
        // Both variables are set, so this shows that LOCALAPPDATA wins over HOME.
        EXPECT_EQ(default_data_dir(exe), fs::path("/local/app") / "ZV1Recomp");
        write_file(exe / "portable.txt", "");
        EXPECT_EQ(default_data_dir(exe), exe / "data");
        fs::remove(exe / "portable.txt");
        fs::create_directory(exe / "portable.txt");  // anything of that name counts
        EXPECT_EQ(default_data_dir(exe), exe / "data");
        // fs::remove also deletes an empty directory. The marker has to go, or the blocks below
        // would all get the portable answer.
        fs::remove(exe / "portable.txt");
    }
    {
        EnvGuard l("LOCALAPPDATA", "");
        // An empty LOCALAPPDATA still counts as set: the empty path joined with the folder name
        // gives the relative path ZV1Recomp, and HOME is not consulted.
        EXPECT_EQ(default_data_dir(exe), fs::path("ZV1Recomp"));
    }
    {
        EnvGuard l("LOCALAPPDATA", nullptr);
        // With LOCALAPPDATA null instead of empty, the choice passes on to HOME. The name outside
        // ASCII checks that its UTF-8 bytes come through unchanged.
        EnvGuard h("HOME", "/home/\xc3\xb1");
        EXPECT_EQ(path_to_utf8(default_data_dir(exe)), "/home/\xc3\xb1/.local/share/ZV1Recomp");
    }
    {
        EnvGuard l("LOCALAPPDATA", nullptr);
        EnvGuard h("HOME", nullptr);
        EXPECT_EQ(default_data_dir(exe), exe / "data");
    }
    // The function only works out a path; it must not create the folder, even when it has returned
    // it.
    EXPECT_FALSE(fs::exists(exe / "data"));
}
