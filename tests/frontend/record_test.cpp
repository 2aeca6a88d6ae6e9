// Input recordings and input scripts as files: the layout, refusing short
// or foreign files, the end of a truncated recording, script lines and
// their masks.
#include "frontend/record.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "frontend/input_script.h"
#include "gamedata/messages.h"
#include "tests/common/test_files.h"

namespace fs = std::filesystem;

namespace {

struct TempDir : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        dir = test_files::fresh_dir("zv_record");
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string file(const char* name, const std::string& bytes) const {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return (dir / name).string();
    }
    std::string slurp(const std::string& p) const {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

using Recording = TempDir;
using InputScript = TempDir;

// A recording whose frame numbers run 1..5, then 3..4 again (a load back
// to frame 2 during the recording): after a load the replay goes on from
// the record of the loaded frame, the next one of that number first.
TEST_F(Recording, SeekFindsTheLoadedFrameFromThePositionOnThenFromTheStart) {
    std::string p = (dir / "a.rec").string();
    FILE* w = create_recording(p);
    ASSERT_TRUE(w);
    const uint64_t frames[] = {1, 2, 3, 4, 5, 3, 4};
    for (size_t i = 0; i < 7; ++i) write_input_record(w, {frames[i], uint32_t(i), 0, 0, 0});
    std::fclose(w);
    struct Case {
        size_t read_before;  // records read before the seek
        uint64_t frame;
        bool found;
        uint32_t next;  // p1 of the record read after the seek
    } cases[] = {
        {0, 4, true, 3}, {4, 3, true, 5},  {6, 3, true, 2},
        {7, 1, true, 0}, {2, 9, false, 2}, {7, 9, false, 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.read_before) + " read, frame " + std::to_string(c.frame));
        FILE* r = open_replay(p);
        ASSERT_TRUE(r);
        InputRecord rec;
        for (size_t i = 0; i < c.read_before; ++i) ASSERT_TRUE(read_input_record(r, &rec));
        EXPECT_EQ(seek_input_record(r, c.frame), c.found);
        rec.p1 = 99;
        read_input_record(r, &rec);
        EXPECT_EQ(rec.p1, c.next);
        std::fclose(r);
    }
}

TEST_F(Recording, LayoutIsMagicThenTwentyFourBytesPerFrame) {
    std::string p = (dir / "a.rec").string();
    FILE* f = create_recording(p);
    ASSERT_TRUE(f);
    ASSERT_TRUE(write_input_record(f, {0x0102030405060708ull, 0xFFFFFBFF, 0x12345678, 1, 99}));
    ASSERT_TRUE(write_input_record(f, {9, 0xFFFFFFFF, 0xFFFFFFFE, 0, 0}));
    std::fclose(f);
    std::string b = slurp(p);
    const std::string want = std::string("ZV1INPUT") + std::string("\x08\x07\x06\x05\x04\x03\x02\x01", 8) +
                             std::string("\xFF\xFB\xFF\xFF", 4) + std::string("\x78\x56\x34\x12", 4) +
                             std::string("\x01\0\0\0", 4) + std::string(4, '\0')  // reserved is written as 0
                             + std::string("\x09\0\0\0\0\0\0\0", 8) + std::string("\xFF\xFF\xFF\xFF", 4) +
                             std::string("\xFE\xFF\xFF\xFF", 4) + std::string(8, '\0');
    EXPECT_EQ(b, want);

    FILE* r = open_replay(p);
    ASSERT_TRUE(r);
    InputRecord a, c;
    ASSERT_TRUE(read_input_record(r, &a));
    EXPECT_EQ(a.frame, 0x0102030405060708ull);
    EXPECT_EQ(a.p1, 0xFFFFFBFFu);
    EXPECT_EQ(a.p2, 0x12345678u);
    EXPECT_EQ(a.test, 1u);
    ASSERT_TRUE(read_input_record(r, &c));
    EXPECT_EQ(c.p2, 0xFFFFFFFEu);
    EXPECT_FALSE(read_input_record(r, &c));
    std::fclose(r);
}

TEST_F(Recording, ShortForeignOrMissingFilesAreRefused) {
    EXPECT_FALSE(open_replay(file("empty", "")));
    EXPECT_FALSE(open_replay(file("short", "ZV1INP")));
    EXPECT_FALSE(open_replay(file("foreign", "ZV1STATE" + std::string(24, '\0'))));
    EXPECT_FALSE(open_replay(file("lower", "zv1input" + std::string(24, '\0'))));
    EXPECT_FALSE(open_replay((dir / "missing").string()));
    EXPECT_FALSE(create_recording((dir / "no" / "such" / "dir.rec").string()));
    FILE* f = open_replay(file("magic only", "ZV1INPUT"));
    ASSERT_TRUE(f);  // a valid, empty recording: it ends at once
    InputRecord r;
    EXPECT_FALSE(read_input_record(f, &r));
    std::fclose(f);
}

TEST_F(Recording, TruncatedRecordEndsTheReplay) {
    FILE* f = open_replay(file("cut", "ZV1INPUT" + std::string(24, '\x11') + std::string(23, '\x22')));
    ASSERT_TRUE(f);
    InputRecord r;
    EXPECT_TRUE(read_input_record(f, &r));
    EXPECT_EQ(r.p1, 0x11111111u);
    EXPECT_FALSE(read_input_record(f, &r));
    std::fclose(f);
}

// A replay that cannot serve is refused before a run with its reason: no
// file, no regular file, no recording; a recording of no frames, or one cut
// short inside a record, is one.
TEST_F(Recording, ReplayCheckNamesTheReason) {
    set_language(Lang::es);  // the system's reasons in the language of the lines
    fs::create_directories(dir / "folder");
    const struct {
        std::string path;
        std::string reason;  // "" when it may be replayed
    } cases[] = {
        {(dir / "missing").string(), "no se pudo abrir la grabación " + (dir / "missing").string() +
                                         ": no existe el archivo o la carpeta"},
        {(dir / "folder").string(), "no se pudo reproducir la grabación: " + (dir / "folder").string() +
                                        " es una carpeta, no un archivo"},
        {"/dev/null", "no se pudo reproducir la grabación: /dev/null no es un archivo normal"},
        {file("empty", ""), (dir / "empty").string() + " no es una grabación de entradas válida"},
        {file("short", "ZV1INP"), (dir / "short").string() + " no es una grabación de entradas válida"},
        {file("random", std::string("\x93\x1f\xe0ZV1INPUT") + std::string(4990, '\x5a')),
         (dir / "random").string() + " no es una grabación de entradas válida"},
        {file("magic only", "ZV1INPUT"), ""},
        {file("cut", "ZV1INPUT" + std::string(30, '\x11')), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string err = "untouched";
        EXPECT_EQ(replay_file_ok(c.path, &err), c.reason.empty());
        EXPECT_EQ(err, c.reason.empty() ? "untouched" : c.reason);
    }
}

TEST_F(InputScript, LinesCommentsAndMasks) {
    std::string p = file("s.txt",
                         "# hold start of player 1\n"
                         "100 200 fffffbff ffffffff\n"
                         "150 150 FFFFFFFE fffffff7\n"
                         "  # not a comment: no numbers, skipped\n"
                         "300 oops ffffffff ffffffff\n"
                         "400 500 fffffffd\n"
                         "18446744073709551615 18446744073709551615 0 0\n");
    std::vector<InputScriptLine> lines;
    ASSERT_TRUE(load_input_script(p, &lines));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].from, 100u);
    EXPECT_EQ(lines[0].to, 200u);
    EXPECT_EQ(lines[0].p1, 0xFFFFFBFFu);
    EXPECT_EQ(lines[2].from, UINT64_MAX);

    struct Case {
        uint64_t frame;
        uint32_t p1, p2;
    } cases[] = {
        {99, 0xFFFFFFFF, 0xFFFFFFFF},  {100, 0xFFFFFBFF, 0xFFFFFFFF}, {150, 0xFFFFFBFE, 0xFFFFFFF7},
        {200, 0xFFFFFBFF, 0xFFFFFFFF}, {201, 0xFFFFFFFF, 0xFFFFFFFF}, {UINT64_MAX, 0, 0},
    };
    for (const Case& c : cases) {
        uint32_t p1 = 0xFFFFFFFF, p2 = 0xFFFFFFFF;
        apply_input_script(lines, c.frame, p1, p2);
        EXPECT_EQ(p1, c.p1) << c.frame;
        EXPECT_EQ(p2, c.p2) << c.frame;
    }
}

// Lines of any length are read whole: a long comment stays a comment to
// its end, and a long line yields its one entry, never a second one from
// its tail.
TEST_F(InputScript, LongLinesAreReadWholeAndAFolderOrMissingFileFails) {
    std::string tail = "0 99 fffffbff ffffffff";
    std::string text(1, '#');
    text.append(300, 'x').append(" ").append(tail).append("\n1 2 0 0");
    text.append(300, ' ').append("5 6 ffff ffff\n# ");
    text.append(5000, '#').append(tail).append("\r\n7 8 1 2");
    std::string p = file("long.txt", text);
    std::vector<InputScriptLine> lines;
    ASSERT_TRUE(load_input_script(p, &lines));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].from, 1u);
    EXPECT_EQ(lines[0].p2, 0u);
    EXPECT_EQ(lines[1].from, 7u);  // the last line needs no line feed
    EXPECT_EQ(lines[1].p2, 2u);
    EXPECT_FALSE(load_input_script((dir / "missing.txt").string(), &lines));
    EXPECT_FALSE(load_input_script(dir.string(), &lines));
}

}  // namespace
