#include "launcher/default_config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/ini.h"
#include "frontend/settings.h"
#include "gamedata/library.h"
#include "gamedata/messages.h"
#include "tests/common/file_size_limit.h"
#include "tests/common/test_files.h"

namespace fs = std::filesystem;
using test_files::read_text;
using test_files::write_file;

namespace {

const std::string kText(kGameExampleIni, kGameExampleIniSize);

// The built-in text is the generated file in the source tree and the copy
// installed beside the program, byte for byte.
TEST(DefaultConfig, TextMatchesTheShippedFiles) {
    EXPECT_EQ(kText.size(), 4367u);
    EXPECT_EQ(read_text(fs::path(ZV_SOURCE_DIR) / "config" / "game.example.ini"), kText);
    EXPECT_EQ(read_text(fs::path(ZV_BINARY_DIR) / "config" / "game.example.ini"), kText);
    // 116 lines, each ended by CR LF, no other CR or LF anywhere.
    size_t lines = 0;
    for (size_t i = 0; i < kText.size(); ++i) {
        if (kText[i] == '\n') {
            ASSERT_GT(i, 0u);
            EXPECT_EQ(kText[i - 1], '\r') << "line " << lines + 1;
            ++lines;
        } else if (kText[i] == '\r') {
            ASSERT_LT(i + 1, kText.size());
            EXPECT_EQ(kText[i + 1], '\n');
        }
    }
    EXPECT_EQ(lines, 116u);
    EXPECT_EQ(kText.substr(kText.size() - 13), "coin = back\r\n");
}

// Read as settings, the text gives what an empty file gives: its bindings
// are the defaults, written out or commented.
TEST(DefaultConfig, TextHoldsTheDefaultSettings) {
    Ini text, empty;
    ASSERT_TRUE(text.load_text(kText, "game.ini"));
    Settings from_text, defaults;
    from_text.load(text);
    defaults.load(empty);
    for (int p = 0; p < 2; ++p) {
        EXPECT_EQ(from_text.players[p].keys, defaults.players[p].keys) << p;
        EXPECT_EQ(from_text.players[p].pad, defaults.players[p].pad) << p;
        EXPECT_EQ(from_text.players[p].pad_index, defaults.players[p].pad_index) << p;
        EXPECT_EQ(from_text.players[p].device, defaults.players[p].device) << p;
    }
    EXPECT_EQ(from_text.dsw(), defaults.dsw());
    EXPECT_EQ(from_text.scale, 3);
    EXPECT_TRUE(from_text.vsync);
    EXPECT_EQ(from_text.language, "auto");
    EXPECT_EQ(text.num("net.port", 0), 7845);
    EXPECT_EQ(text.num("net.max_rollback", 0), 8);
    EXPECT_EQ(text.str("paths.saves", ""), "saves");
}

// The text's explanations are those of this platform: the data folder
// where the launcher keeps it, key names as SDL2 and the Controls tab write
// them, SDL2's gamepad button names; nothing of another system's.
TEST(DefaultConfig, CommentsSpeakOfThisPlatform) {
    for (const char* other : {"Windows", "SDL3", "LOCALAPPDATA", "\\", "raíz del proyecto"})
        EXPECT_EQ(kText.find(other), std::string::npos) << other;
    EXPECT_NE(kText.find("; El launcher lo crea en ~/.local/share/ZV1Recomp/config/;"), std::string::npos);

    std::vector<std::string> lines;
    for (size_t at = 0; at < kText.size();) {
        size_t end = kText.find("\r\n", at);
        lines.push_back(kText.substr(at, end - at));
        at = end + 2;
    }
    ASSERT_EQ(lines.size(), 116u);
    // The key names the comment lists ("A..Z" gives A and Z), each as the
    // panel writes it back.
    const std::string keys_head = "; Nombres de tecla de SDL2, como los escribe la pestaña Controles: ";
    ASSERT_EQ(lines[53].rfind(keys_head, 0), 0u) << lines[53];
    std::string list = lines[53].substr(keys_head.size()) + " " + lines[54].substr(2);
    list = list.substr(0, list.find(", etc."));
    std::vector<std::string> names;
    for (size_t at = 0; at <= list.size();) {
        size_t end = std::min(list.find(", ", at), list.size());
        std::string name = list.substr(at, end - at);
        if (size_t dots = name.find(".."); dots != std::string::npos) {
            names.push_back(name.substr(0, dots));
            const size_t first = name.rfind(' ', dots);
            names.push_back((first == std::string::npos ? "" : name.substr(0, first + 1)) +
                            name.substr(dots + 2));
        } else {
            names.push_back(name);
        }
        at = end + 2;
        if (end == list.size()) break;
    }
    ASSERT_GE(names.size(), 12u);
    for (const std::string& name : names) {
        EXPECT_NE(key_from_text(name), 0) << name;
        EXPECT_EQ(key_text(key_from_text(name)), name) << name;
    }
    // The commented-out bindings of both players likewise.
    for (int line = 61; line <= 87; ++line) {
        const std::string& l = lines[size_t(line)];
        if (l.rfind("; device", 0) == 0 || l.find(" = ") == std::string::npos) continue;
        const std::string value = l.substr(l.find(" = ") + 3);
        EXPECT_EQ(key_text(key_from_text(value)), value) << l;
    }
    // The gamepad names: buttons, and axes with "+", as SDL2 names them.
    const std::string pads_head = "; Mandos (nombres de botón de SDL2): ";
    ASSERT_EQ(lines[89].rfind(pads_head, 0), 0u) << lines[89];
    std::string pads = lines[89].substr(pads_head.size()) + " " + lines[90].substr(2);
    pads = pads.substr(0, pads.find(" ...;")) + " +lefttrigger +righttrigger";
    std::istringstream words(pads);
    int count = 0;
    for (std::string name; words >> name; ++count) {
        PadBinding b = parse_pad(name);
        EXPECT_GE(b.code, 0) << name;
        EXPECT_EQ(pad_text(b), name);
    }
    EXPECT_EQ(count, 17);
}

class EnsureConfig : public test_files::TempDir {};

TEST_F(EnsureConfig, CreatesTheFolderAndWritesTheText) {
    std::string err;
    ASSERT_TRUE(ensure_config(dir / "data", &err)) << err;
    EXPECT_EQ(read_text(dir / "data" / "config" / "game.ini"), kText);
    EXPECT_FALSE(fs::exists(dir / "data" / "config" / "game.ini.tmp"));
}

TEST_F(EnsureConfig, LeavesAnExistingFileAlone) {
    for (const std::string& old : {std::string(), std::string("[video]\nscale = 5\n")}) {
        ASSERT_TRUE(write_file(dir / "config" / "game.ini", old));
        EXPECT_TRUE(ensure_config(dir, nullptr));
        EXPECT_EQ(read_text(dir / "config" / "game.ini"), old);
    }
}

TEST_F(EnsureConfig, ReportsWhatFailed) {
    set_language(Lang::en);
    // The data folder is a file: its config folder cannot be made.
    ASSERT_TRUE(write_file(dir / "file", std::string("x")));
    std::string err;
    EXPECT_FALSE(ensure_config(dir / "file", &err));
    EXPECT_EQ(err.rfind("could not create " + (dir / "file" / "config").string() + ": ", 0), 0u) << err;
    EXPECT_FALSE(ensure_config(dir / "file", nullptr));

    // The file cannot be written (past a file-size limit, as on a full
    // disk; this holds even for root).
    err.clear();
    {
        test_files::FileSizeLimit limit(100);
        ASSERT_TRUE(limit.set());
        EXPECT_FALSE(ensure_config(dir / "data", &err));
    }
    EXPECT_EQ(err, "could not write " + (dir / "data" / "config" / "game.ini").string());
    EXPECT_FALSE(fs::exists(dir / "data" / "config" / "game.ini"));
    EXPECT_TRUE(test_files::temporaries(dir / "data" / "config").empty());
    set_language(Lang::es);
}

TEST_F(EnsureConfig, StartScreenFollowsTheLibrary) {
    EXPECT_FALSE(decide_start(dir)) << "no library.json";
    ASSERT_TRUE(write_file(dir / "library.json", std::string("{broken")));
    EXPECT_FALSE(decide_start(dir));

    Library full;
    full.dir = dir;
    full.program = {"L1.5d", true, "0123abcd"};
    full.programs = {full.program};
    for (const char* k : {"u10", "u11", "u12", "u13", "u33", "u34", "u35", "u36"})
        full.sound_crc[k] = "00000000";
    full.disk_sha1 = std::string(40, 'a');
    struct Case {
        const char* name;
        void (*change)(Library&);
        bool start;
    };
    const Case cases[] = {
        {"complete", [](Library&) {}, true},
        {"seven sound ROMs", [](Library& l) { l.sound_crc.erase("u36"); }, false},
        {"no program", [](Library& l) { l.program.crc.clear(); }, false},
        {"no disk", [](Library& l) { l.disk_sha1.clear(); }, false},
    };
    for (const Case& c : cases) {
        Library lib = full;
        c.change(lib);
        std::string err;
        ASSERT_TRUE(save_library(lib, &err)) << err;
        EXPECT_EQ(decide_start(dir), c.start) << c.name;
    }
}

}  // namespace
