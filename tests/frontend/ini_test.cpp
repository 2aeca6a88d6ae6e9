// game.ini: reading rules, and the rewriter on golden before/after pairs.
#include "frontend/ini.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "gamedata/messages.h"
#include "tests/common/file_size_limit.h"
#include "tests/common/other_user.h"
#include "tests/common/test_files.h"

namespace fs = std::filesystem;
using test_files::read_text;
using test_files::write_file;

namespace {

// A fresh folder per test, removed afterwards.
class IniFiles : public ::testing::Test {
  protected:
    // The folder takes the running test's name, so tests with different names do not share files.
    // Clearing it first drops what a run that died before TearDown may have left. game.ini itself
    // is not made here, so a test can begin with the file missing.
    void SetUp() override {
        dir = test_files::temp_root() /
              ("zv_ini_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        file = (dir / "game.ini").string();
    }
    // Owner rights go back on first, since a folder without write or search permission would keep
    // its entries from being deleted. Both calls report through ec, so a failed clean-up does not
    // throw out of TearDown.
    void TearDown() override {
        std::error_code ec;
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir, ec);
    }
    fs::path dir;
    std::string file;
};

TEST(IniRead, ReadingRules) {
    // A semicolon or hash starts a comment after a blank, so "150 ; percent" reads as 150 while
    // "a;b" stays whole, and one that opens the value belongs to it. The comment is cut before
    // quotes are looked at: "a ; b" in quotes is left with one quote, which stays because it has
    // no partner. A header without its closing bracket still opens the section, and the later of
    // two equal keys wins.
    const std::string text =
        "top = level\n"
        "[Video]\n"
        "Scale = 3\n"
        "  filter\t=  Linear  \r\n"
        "[audio] trailing text\n"
        "volume = 150 ; percent\n"
        "semi = a;b\n"
        "lead = ;starts with semicolon\n"
        "hash = x\t# tab comment\n"
        "quoted = \"a b\"\n"
        "halfquoted = \"a ; b\"\n"
        "one = \"\n"
        "empty =\n"
        "no equals sign here\n"
        "  ; comment = 1\n"
        "# other = 2\n"
        "[net\n"
        "port = 1\n"
        "port = 2\n"
        "[ Input.P1 ]\n"
        "UP = Keypad 8\n";
    Ini ini;
    // The second argument is kept as the path; the settings come from the text, so no such file
    // has to exist.
    ASSERT_TRUE(ini.load_text(text, "x/game.ini"));
    EXPECT_EQ(ini.path, "x/game.ini");
    struct Case {
        const char* key;
        const char* want;
    };
    // Keys are looked up as section, dot, key. A key ahead of the first header has an empty
    // section name, hence ".top", and a section name may itself hold a dot, as in "input.p1". Case
    // is ignored in names but kept in values.
    const Case cases[] = {
        {".top", "level"},
        {"video.scale", "3"},
        {"VIDEO.SCALE", "3"},
        {"video.filter", "Linear"},
        {"audio.volume", "150"},
        {"audio.semi", "a;b"},
        {"audio.lead", ";starts with semicolon"},
        {"audio.hash", "x"},
        {"audio.quoted", "a b"},
        {"audio.halfquoted", "\"a"},
        {"audio.one", "\""},
        {"audio.empty", ""},
        {"net.port", "2"},
        {"input.p1.up", "Keypad 8"},
    };
    // The default is a word found nowhere in the text, so a key with an empty value can be told
    // from one that is absent.
    for (const Case& c : cases) EXPECT_EQ(ini.str(c.key, "<absent>"), c.want) << c.key;
    // The two comment lines and the stray line stand under [audio], so that is where they would
    // turn up if taken for keys. The last name shows that a key does not leak into another
    // section.
    for (const char* absent : {"audio.comment", "audio.other", "audio.no equals sign here", "video.volume"})
        EXPECT_EQ(ini.str(absent, "<absent>"), "<absent>") << absent;
}

TEST(IniRead, ByteOrderMarkIsNotPartOfTheFirstLine) {
    Ini ini;
    // With the three mark bytes left on, the line would not begin with a bracket and the header
    // would be missed.
    ASSERT_TRUE(ini.load_text("\xEF\xBB\xBF[video]\nscale = 3\n", "game.ini"));
    EXPECT_EQ(ini.str("video.scale", "<absent>"), "3");
    // The same for a key, whose name would otherwise carry the mark and not match ".top".
    ASSERT_TRUE(ini.load_text("\xEF\xBB\xBFtop = 1\n", "game.ini"));
    EXPECT_EQ(ini.str(".top", "<absent>"), "1");
    // Only at the very start.
    Ini later;
    // Further down the three bytes are ordinary text and stay part of the key's name, so plain
    // "a.k" finds nothing.
    ASSERT_TRUE(later.load_text("[a]\n\xEF\xBB\xBFk = 1\n", "game.ini"));
    EXPECT_EQ(later.str("a.k", "<absent>"), "<absent>");
}

TEST(IniRead, Numbers) {
    Ini ini;
    ini.load_text(
        "[n]\nhex = 0x3E00\nHEX2 = 0X10\noct = 010\nbad_oct = 08\nempty =\nword = abc\n"
        "neg = -12\nplus = +7\ntail = 12abc\nbig = 99999999999\nsmall = -99999999999\n",
        "");
    struct Case {
        const char* key;
        int want;
    };
    // The prefix picks the base: 0x3E00 is 15872 and 010 is octal 8. Reading stops at the first
    // character that does not fit, so 12abc gives 12, while 08 and abc give 0 and not the default.
    // The default of -5 is for a missing key or an empty value. Numbers too large for an int stop
    // at its limits.
    const Case cases[] = {
        {"n.hex", 15872},
        {"n.hex2", 16},
        {"n.oct", 8},
        {"n.bad_oct", 0},
        {"n.empty", -5},
        {"n.word", 0},
        {"n.neg", -12},
        {"n.plus", 7},
        {"n.tail", 12},
        {"n.big", 2147483647},
        {"n.small", -2147483647 - 1},
        {"n.missing", -5},
    };
    for (const Case& c : cases) EXPECT_EQ(ini.num(c.key, -5), c.want) << c.key;
}

TEST(IniRead, Flags) {
    Ini ini;
    ini.load_text(
        "[f]\na = 1\nb = TRUE\nc = Yes\nd = on\ne = si\nf = S\xC3\xAD\ng = S\xC3\x8D\nh =\ni = 0\nj = 2\nk = "
        "off\n",
        "");
    struct Case {
        const char* key;
        bool def;
        bool want;
    };
    // Each row with a key present has a default opposite to the wanted result, so falling back to
    // the default would fail it. An empty value counts as false here, unlike in num, where it
    // yields the default. Case is folded for ASCII letters alone, which is why row f.g, with a
    // capital accented letter, is not a yes.
    const Case cases[] = {
        {"f.a", false, true},     {"f.b", false, true}, {"f.c", false, true}, {"f.d", false, true},
        {"f.e", false, true},     {"f.f", false, true}, {"f.g", true, false}, {"f.h", true, false},
        {"f.i", true, false},     {"f.j", true, false}, {"f.k", true, false}, {"f.none", true, true},
        {"f.none", false, false},
    };
    for (const Case& c : cases) EXPECT_EQ(ini.flag(c.key, c.def), c.want) << c.key;
}

TEST(IniRead, LowerAndTrim) {
    // The two bytes of the accented capital pass through unchanged; lowering them singly could
    // break the UTF-8 sequence.
    EXPECT_EQ(Ini::lower("AbC\xC3\x8D"), "abc\xC3\x8D");
    EXPECT_EQ(Ini::trim(" \t\r\n x y \r\n"), "x y");
    EXPECT_EQ(Ini::trim(" \t\r\n"), "");
}

TEST_F(IniFiles, LoadReadsFileAndKeepsIniOnFailure) {
    // Mixed line ends and a comment of 10000 characters: the section after the long line must
    // still be found.
    write_file(file, std::string("[a]\r\nb = 1\r\n") + std::string(10000, ';') + "\n[c]\nd = \xC3\xB1\n");
    Ini ini;
    ASSERT_TRUE(ini.load(file));
    EXPECT_EQ(ini.str("a.b", ""), "1");
    EXPECT_EQ(ini.str("c.d", ""), "\xC3\xB1");
    EXPECT_EQ(ini.path, file);
    // The copy starts with good settings, so a failed load that cleared or half filled them would
    // show against the original.
    Ini other = ini;
    EXPECT_FALSE(other.load((dir / "missing.ini").string()));
    EXPECT_EQ(other.values, ini.values);
    EXPECT_EQ(other.path, file);
    EXPECT_FALSE(other.load(dir.string()));  // a folder is not a readable file
    EXPECT_EQ(other.values, ini.values);
}

// A game.ini saved as UTF-16 (or any binary) is refused as not UTF-8 text,
// instead of reading as empty and sending every path to its default; a
// link loop is told by its reason, never as a missing file.
TEST_F(IniFiles, NotUtf8TextAndLinkLoopsAreToldForWhatTheyAre) {
    // The messages below are compared word for word, so the language is fixed first.
    set_language(Lang::es);
    const std::string text = "[paths]\nrom = mine.bin\n";
    std::string utf16 = "\xFF\xFE";
    // The braces build a string of two bytes, the character and a zero, as little-endian UTF-16
    // stores ASCII. Parentheses would take the character as a repeat count.
    for (char c : text) utf16 += std::string{c, '\0'};
    // The refused rows break UTF-8 in different ways: a lone lead byte, a two-byte form of a
    // character that fits in one, and a three-byte sequence ended after two. The accepted row has
    // valid three- and four-byte characters behind a mark.
    const struct {
        const char* name;
        std::string bytes;
        bool loads;
    } cases[] = {
        {"utf-16", utf16, false},
        {"latin-1", "[a]\nb = \xF1\n", false},
        {"overlong", "[a]\nb = \xC0\xAF\n", false},
        {"cut short", "[a]\nb = \xE2\x82", false},
        {"utf-8 with a mark", "\xEF\xBB\xBF[a]\nb = \xE2\x82\xAC \xF0\x9F\x8E\xAE\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(file, c.bytes);
        Ini ini;
        std::string err;
        EXPECT_EQ(ini.load(file, &err), c.loads) << err;
        // A load that succeeds must leave the error text empty.
        EXPECT_EQ(err, c.loads ? "" : file + " no es texto UTF-8");
    }
    const fs::path loop = dir / "loop.ini";
    // The link points to itself, so following it reaches no file and the open fails on the number
    // of links.
    fs::create_symlink(loop, loop);
    Ini ini;
    std::string err;
    EXPECT_FALSE(ini.load(loop.string(), &err));
    EXPECT_EQ(err, "no se pudo abrir " + loop.string() + ": demasiados niveles de enlaces simbólicos");
}

using Changes = std::vector<std::pair<std::string, std::string>>;

TEST_F(IniFiles, RewriteGoldenPairs) {
    struct Case {
        const char* name;
        std::string before;
        Changes changes;
        std::string after;
    };
    // The old value and the blanks after it form the room for the new one. In "100   ; c" that is
    // six characters: 12345 leaves one blank and the comment stays put, while 123456 fills it and
    // pushes the comment one place right. A new key goes below the last line of its section that
    // is neither blank nor comment, or right under the header if there is none. When a section
    // occurs twice, the later one receives it.
    const Case cases[] = {
        {"comment column kept",
         "[audio]\nvolume     = 100         ; 0-400 (%)\n",
         {{"audio.volume", "150"}},
         "[audio]\nvolume     = 150         ; 0-400 (%)\n"},
        {"value filling the room gets one space",
         "[a]\nx = 100   ; c\ny = 100   ; c\nz = 100   ; c\n",
         {{"a.x", "12345"}, {"a.y", "123456"}, {"a.z", "1234567890"}},
         "[a]\nx = 12345 ; c\ny = 123456 ; c\nz = 1234567890 ; c\n"},
        {"shorter value pads to the column",
         "[a]\nx = nearest ; mode\n",
         {{"a.x", "1"}},
         "[a]\nx = 1       ; mode\n"},
        {"nothing after the equals sign",
         "[video]\nscanlines =\ncrt =   \t\n",
         {{"video.scanlines", "2"}, {"video.crt", "1"}},
         "[video]\nscanlines = 2\ncrt = 1\n"},
        {"blanks before the value kept, tab before comment becomes space",
         "[v]\nvsync=\t1\t; c\nk=  x\n",
         {{"v.vsync", "0"}, {"v.k", "yy"}},
         "[v]\nvsync=\t0 ; c\nk=  yy\n"},
        {"value beginning with a semicolon", "[a]\nx = ;v ;c\n", {{"a.x", "7"}}, "[a]\nx = 7  ;c\n"},
        {"one-character old value has no comment", "[a]\nx = ;\n", {{"a.x", "7"}}, "[a]\nx = 7\n"},
        {"case of section and key does not matter",
         "[Audio] ; sound\nVolume = 100\n",
         {{"AUDIO.volume", "5"}},
         "[Audio] ; sound\nVolume = 5\n"},
        {"section holding only comments",
         "[input.p1]\n; up = Up\n; down = Down\n\n[pad]\nx = 1\n",
         {{"input.p1.up", "W"}, {"input.p1.down", "S"}},
         "[input.p1]\nup = W\ndown = S\n; up = Up\n; down = Down\n\n[pad]\nx = 1\n"},
        {"after the last content line of the section",
         "[input.p1]\n; c\nup = Up\n; trailing\n\n[pad]\nx = 1\n",
         {{"input.p1.down", "X"}},
         "[input.p1]\n; c\nup = Up\ndown = X\n; trailing\n\n[pad]\nx = 1\n"},
        {"a line without equals sign counts as content",
         "[a]\nstray\n; c\n",
         {{"a.k", "1"}},
         "[a]\nstray\nk = 1\n; c\n"},
        {"missing sections appended in order of first change",
         "[audio]\nvolume = 1",
         {{"net.port", "1"}, {"game.x", "2"}, {"net.delay", "3"}},
         "[audio]\nvolume = 1\n\n[net]\nport = 1\ndelay = 3\n\n[game]\nx = 2\n"},
        {"CRLF kept on every line, new ones too",
         "[audio]\r\nvolume = 100 ; c\r\n\r\n[video]\r\nscale = 3\r\n",
         {{"audio.volume", "150"}, {"audio.filter", "1"}, {"net.port", "9"}},
         "[audio]\r\nvolume = 150 ; c\r\nfilter = 1\r\n\r\n[video]\r\nscale = 3\r\n\r\n[net]\r\nport = "
         "9\r\n"},
        {"a section written twice",
         "[audio]\nvolume = 100\n[video]\nscale = 3\n[audio]\nfilter = 0\n\n",
         {{"audio.filter", "1"}, {"audio.latency_ms", "80"}, {"video.crt", "1"}},
         "[audio]\nvolume = 100\n[video]\nscale = 3\ncrt = 1\n[audio]\nfilter = 1\nlatency_ms = 80\n\n"},
        {"a key written twice is changed on both lines",
         "[audio]\nvolume = 100\nvolume = 120 ; later\n",
         {{"audio.volume", "150"}},
         "[audio]\nvolume = 150\nvolume = 150 ; later\n"},
        {"insertions at several places",
         "[a]\nx = 1\n[b]\ny = 1\n[c]\n",
         {{"c.k", "1"}, {"a.k", "2"}, {"b.k", "3"}, {"a.j", "4"}},
         "[a]\nx = 1\nk = 2\nj = 4\n[b]\ny = 1\nk = 3\n[c]\nk = 1\n"},
        {"empty file", "", {{"audio.volume", "150"}}, "\n[audio]\nvolume = 150\n"},
        {"unbound value", "[input.p1]\nup = Up\n", {{"input.p1.up", ""}}, "[input.p1]\nup = \n"},
        // A byte order mark ahead of the first section: the section is found
        // and changed in place, never appended again, and the mark stays.
        {"byte order mark kept",
         "\xEF\xBB\xBF[audio]\nvolume = 100\n",
         {{"audio.volume", "150"}, {"audio.filter", "1"}},
         "\xEF\xBB\xBF[audio]\nvolume = 150\nfilter = 1\n"},
        {"byte order mark before a key of no section",
         "\xEF\xBB\xBFtop = 1\r\n[a]\r\n",
         {{".top", "2"}},
         "\xEF\xBB\xBFtop = 2\r\n[a]\r\n"},
    };
    for (const Case& c : cases) {
        write_file(file, c.before);
        std::string err;
        ASSERT_TRUE(Ini::update_file(file, c.changes, &err)) << c.name << ": " << err;
        EXPECT_EQ(read_text(file), c.after) << c.name;
        // The rewrite must not leave its temporary file behind.
        EXPECT_FALSE(fs::exists(file + ".tmp")) << c.name;
        // What the rewrite says must be what the reader then sees.
        Ini ini;
        // Loading into a new Ini checks the result as the program would read it, including the row
        // whose value becomes empty.
        ASSERT_TRUE(ini.load(file));
        for (const auto& [key, value] : c.changes)
            EXPECT_EQ(ini.str(key, "<absent>"), value) << c.name << " " << key;
    }
}

TEST_F(IniFiles, MissingFileIsCreated) {
    // A missing file is treated as an empty one, so the text starts with the blank line put ahead
    // of an added section. The filter key is given after video.crt yet joins the audio section
    // already begun.
    ASSERT_TRUE(Ini::update_file(file, {{"audio.volume", "150"}, {"video.crt", "2"}, {"audio.filter", "1"}}));
    EXPECT_EQ(read_text(file), "\n[audio]\nvolume = 150\nfilter = 1\n\n[video]\ncrt = 2\n");
}

TEST_F(IniFiles, UnchangedLinesStayByteIdentical) {
    // Both the value and the comment run to thousands of characters, so a line cut at some buffer
    // size would show.
    const std::string long_line = "long = " + std::string(5000, 'x') + " ; " + std::string(3000, 'y');
    // These lines have spacing, tabs and stray words that would be lost if the file were printed
    // again from parsed values. The oddly spaced VIDEO header must still count as section video,
    // or the volume line below it would not match the change.
    const std::vector<std::string> lines = {
        "; game.ini \xE2\x80\x94 configuraci\xC3\xB3n",
        "",
        "   ",
        "[paths]\t; trailing",
        "rom  =  roms/u98.bin\t\t# tab comment   ",
        long_line,
        "weird line without equals",
        "  [  VIDEO ]  junk",
        "Scale=3",
        "volume = 100",
        "\t; indented = comment",
    };
    std::string before;
    for (const auto& l : lines) before += l + "\n";
    write_file(file, before);
    ASSERT_TRUE(Ini::update_file(file, {{"video.volume", "7"}}));
    std::string after = read_text(file);
    std::string want;
    // The expected text is built from the same list with the one line swapped, so a difference in
    // any other byte fails.
    for (const auto& l : lines) want += (l == "volume = 100" ? std::string("volume = 7") : l) + "\n";
    EXPECT_EQ(after, want);
}

TEST_F(IniFiles, UnreadableFileIsLeftAlone) {
    // A folder in place of the file: it exists, but cannot be read.
    fs::create_directory(file);
    std::string err;
    // Unlike a missing file, one that exists but cannot be read must not pass for empty: writing
    // it anew would lose the other settings.
    EXPECT_FALSE(Ini::update_file(file, {{"audio.volume", "150"}}, &err));
    EXPECT_FALSE(err.empty());
    EXPECT_TRUE(fs::is_directory(file));
    EXPECT_FALSE(fs::exists(file + ".tmp"));
    // The folder has to go before a regular file can take its name.
    fs::remove(file);

    // A file of no rights (root runs this without passing over them).
    write_file(file, "[audio]\nvolume = 100\nother = 1\n");
    fs::permissions(file, fs::perms::none);
    // The lambda turns the outcome into a number, 1 for a rewrite that went through, so the
    // expected 0 means it was refused.
    EXPECT_EQ(test_files::bound_by_modes([&] {
                  std::string why;
                  return Ini::update_file(file, {{"audio.volume", "150"}}, &why) ? 1 : 0;
              }),
              0);
    // Read permission is given back so that the test itself can compare the contents.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(read_text(file), "[audio]\nvolume = 100\nother = 1\n");
}

TEST_F(IniFiles, FailedWriteKeepsOldFile) {
    const std::string before = "[audio]\nvolume = 100\n";
    write_file(file, before);
    // A folder of the player's beside it under the plain temporary name is
    // neither in the way nor touched.
    fs::create_directory(file + ".tmp");
    std::string err;
    EXPECT_TRUE(Ini::update_file(file, {{"audio.volume", "150"}}, &err)) << err;
    EXPECT_EQ(read_text(file), "[audio]\nvolume = 150\n");
    EXPECT_TRUE(fs::is_directory(file + ".tmp"));
    fs::remove(file + ".tmp");
    // The rewrite above has changed the volume to 150. The old text is put back so that the next
    // attempt, which asks for the same change, shows whether it touched the file.
    write_file(file, before);

    // The temporary file opens but the data do not fit (past the file-size
    // limit, as on a full disk): the write error is caught before anything
    // is renamed.
    {
        // The new text would take 21 bytes, so a limit of 8 lets the write begin but not finish.
        // The block confines the limit to this one attempt.
        test_files::FileSizeLimit limit(8);
        ASSERT_TRUE(limit.set());
        EXPECT_FALSE(Ini::update_file(file, {{"audio.volume", "150"}}, &err));
    }
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(read_text(file), before);
    // The failed attempt must also clear away its own half-written file.
    EXPECT_TRUE(test_files::temporaries(fs::path(file).parent_path()).empty());
}

}  // namespace
