// Settings: defaults, clamps, the DIP-switch word, saving only what changed,
// and key and gamepad names surviving a save and a load.
#include "frontend/settings.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "frontend/ini.h"
#include "gamedata/messages.h"
#include "tests/common/env_guard.h"
#include "tests/common/test_files.h"
#include "tests/frontend/virtual_display.h"

namespace fs = std::filesystem;
using test_files::read_text;
using test_files::write_file;

namespace {

// Parses text in memory, so nothing is read from disk; "game.ini" is just the name handed along
// with it. The result has been through Settings::load, so it holds the keys' defaults, which can
// differ from those of a bare Settings, as vsync does.
Settings loaded(const std::string& text) {
    Ini ini;
    ini.load_text(text, "game.ini");
    Settings s;
    s.load(ini);
    return s;
}

// A fresh folder per test and the SDL log lines written meanwhile.
class SettingsFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        // The folder carries the running test's name, so two tests of this fixture don't share
        // files. Removing it first clears what an interrupted run may have left, which would
        // otherwise be loaded as settings.
        dir = test_files::temp_root() /
              ("zv_settings_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        file = (dir / "game.ini").string();
        // SDL keeps one log callback for the whole process, so the current one and its data
        // pointer are kept here for TearDown to put back.
        SDL_LogGetOutputFunction(&old_fn, &old_data);
        // SDL takes a plain C callback, so the lambda captures nothing and gets the fixture back
        // through the user data pointer.
        SDL_LogSetOutputFunction(
            [](void* self, int, SDL_LogPriority, const char* msg) {
                static_cast<SettingsFiles*>(self)->logs.push_back(msg);
            },
            this);
    }
    void TearDown() override {
        // The old callback goes back before the fixture is destroyed; otherwise a later SDL log
        // line would be pushed into a dead logs vector.
        SDL_LogSetOutputFunction(old_fn, old_data);
        std::error_code ec;
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        fs::remove_all(dir, ec);
    }
    // Goes through the real file, unlike loaded(). It uses EXPECT because gtest's ASSERT macros
    // return without a value, which a function returning Settings can't do; a failed read is
    // therefore reported and the load goes on.
    Settings load_file() {
        Ini ini;
        EXPECT_TRUE(ini.load(file));
        Settings s;
        s.load(ini);
        return s;
    }
    fs::path dir;
    std::string file;
    std::vector<std::string> logs;
    SDL_LogOutputFunction old_fn = nullptr;
    void* old_data = nullptr;
};

// The word is active low for most choices: turning off demo sounds, finishing moves or the warning
// clears 0x04, 0x08 or 0x10, and white blood clears 0x20. The low two bits hold the blood level
// and 0x3E00 the coinage. Free play puts 0x3000 in the coinage field whatever coinage_bits says,
// hence 0xF1FF instead of 0xFFFF in the low half.
TEST(SettingsDsw, Words) {
    struct Case {
        const char* name;
        std::function<void(Settings&)> change;
        uint32_t want;
    };
    const Case cases[] = {
        {"class defaults", [](Settings&) {}, 0xFFFFF1FFu},
        {"free play off, USA-1", [](Settings& s) { s.free_play = false; }, 0xFFFFFFFFu},
        {"white, level 0, French-ECA",
         [](Settings& s) {
             // Worked through: level 0 clears the low two bits and white clears 0x20, so 0xFF
             // becomes 0xDC. Coinage 0x1600 lacks 0x2000 and 0x0800 of the 0x3E00 field, so the
             // next byte goes from 0xFF to 0xD7. Free play has to be off for the coinage to show.
             s.blood_white = true;
             s.blood_level = 0;
             s.free_play = false;
             s.coinage_bits = 0x1600;
         },
         0xFFFFD7DCu},
        {"no demo sounds", [](Settings& s) { s.demo_sounds = false; }, 0xFFFFF1FBu},
        {"no finishing moves", [](Settings& s) { s.finishing_moves = false; }, 0xFFFFF1F7u},
        {"no warning", [](Settings& s) { s.display_warning = false; }, 0xFFFFF1EFu},
        {"level 1", [](Settings& s) { s.blood_level = 1; }, 0xFFFFF1FDu},
        {"free play hides coinage", [](Settings& s) { s.coinage_bits = 0x1600; }, 0xFFFFF1FFu},
        {"stray bits stay out",
         [](Settings& s) {
             s.free_play = false;
             s.coinage_bits = 0xFFFFFFFFu;
             s.blood_level = 7;
         },
         0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        // Each case starts from a bare Settings that never saw an ini, so these words rest on the
        // class's own defaults and one case can't leak into the next.
        Settings s;
        c.change(s);
        EXPECT_EQ(s.dsw(), c.want) << c.name;
    }
}

TEST(SettingsLoad, EmptyFileGivesDefaults) {
    Settings s = loaded("");
    EXPECT_EQ(s.volume, 100);
    EXPECT_TRUE(s.vsync);  // the key's default, not the class's
    EXPECT_TRUE(s.integer_scale);
    EXPECT_FALSE(s.filter_linear);
    EXPECT_EQ(s.scale, 3);
    EXPECT_EQ(s.deadzone, 12000);
    EXPECT_EQ(s.language, "auto");
    // All five coinage bits are set, yet the word below still reads 0xF1FF in its low half,
    // because free play is on by default and overrides them.
    EXPECT_EQ(s.coinage_bits, 0x3E00u);
    EXPECT_EQ(s.dsw(), 0xFFFFF1FFu);
    EXPECT_EQ(s.players[0].pad_index, 0);
    EXPECT_EQ(s.players[1].pad_index, 1);
    const SDL_Scancode p1[] = {SDL_SCANCODE_Q,    SDL_SCANCODE_W,     SDL_SCANCODE_E,  SDL_SCANCODE_A,
                               SDL_SCANCODE_S,    SDL_SCANCODE_D,     SDL_SCANCODE_UP, SDL_SCANCODE_DOWN,
                               SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT, SDL_SCANCODE_1,  SDL_SCANCODE_5};
    const SDL_Scancode p2[] = {SDL_SCANCODE_INSERT, SDL_SCANCODE_HOME, SDL_SCANCODE_PAGEUP,
                               SDL_SCANCODE_DELETE, SDL_SCANCODE_END,  SDL_SCANCODE_PAGEDOWN,
                               SDL_SCANCODE_KP_8,   SDL_SCANCODE_KP_5, SDL_SCANCODE_KP_4,
                               SDL_SCANCODE_KP_6,   SDL_SCANCODE_2,    SDL_SCANCODE_6};
    // One table serves both players: their default pad buttons are the same and only pad_index
    // tells the two controllers apart. The sixth entry is a trigger, which SDL reports as an axis,
    // so its code must be read together with its kind.
    const PadBinding pad[] = {
        {PadBinding::button, SDL_CONTROLLER_BUTTON_X},
        {PadBinding::button, SDL_CONTROLLER_BUTTON_Y},
        {PadBinding::button, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER},
        {PadBinding::button, SDL_CONTROLLER_BUTTON_A},
        {PadBinding::button, SDL_CONTROLLER_BUTTON_B},
        {PadBinding::axis, SDL_CONTROLLER_AXIS_TRIGGERRIGHT},
        {PadBinding::button, SDL_CONTROLLER_BUTTON_DPAD_UP},
        {PadBinding::button, SDL_CONTROLLER_BUTTON_DPAD_DOWN},
        {PadBinding::button, SDL_CONTROLLER_BUTTON_DPAD_LEFT},
        {PadBinding::button, SDL_CONTROLLER_BUTTON_DPAD_RIGHT},
        {PadBinding::button, SDL_CONTROLLER_BUTTON_START},
        {PadBinding::button, SDL_CONTROLLER_BUTTON_BACK},
    };
    // Position i means the same button in all the tables and in kButtonKeys: 0 is high_quick, 5
    // low_fierce, 6 to 9 up, down, left and right, 10 start and 11 coin. The tests below use these
    // numbers directly, so reordering the buttons breaks them.
    for (int i = 0; i < kButtonCount; ++i) {
        EXPECT_EQ(s.players[0].keys[i], p1[i]) << kButtonKeys[i];
        EXPECT_EQ(s.players[1].keys[i], p2[i]) << kButtonKeys[i];
        EXPECT_EQ(s.players[0].pad[i], pad[i]) << kButtonKeys[i];
        EXPECT_EQ(s.players[1].pad[i], pad[i]) << kButtonKeys[i];
    }
}

TEST(SettingsLoad, TextChoices) {
    // Device words match in any case: 1 is keyboard, 2 is pad, and 0 is both. An unknown word such
    // as "gamepad" also gives 0, so a typo leaves both devices working.
    EXPECT_EQ(parse_device("Keyboard"), 1);
    EXPECT_EQ(parse_device("PAD"), 2);
    EXPECT_EQ(parse_device("both"), 0);
    EXPECT_EQ(parse_device("gamepad"), 0);
    // A leading "+" selects an axis and the rest is its SDL name; without it the text is a button
    // name. Code -1 means unbound, and the kind is still set by the "+", so "+" alone is an
    // unbound axis while "" and "-" are unbound buttons.
    EXPECT_EQ(parse_pad(""), (PadBinding{PadBinding::button, -1}));
    EXPECT_EQ(parse_pad("+righttrigger"), (PadBinding{PadBinding::axis, SDL_CONTROLLER_AXIS_TRIGGERRIGHT}));
    EXPECT_EQ(parse_pad("+"), (PadBinding{PadBinding::axis, -1}));
    EXPECT_EQ(parse_pad("-"), (PadBinding{PadBinding::button, -1}));
    EXPECT_EQ(parse_pad("dpup"), (PadBinding{PadBinding::button, SDL_CONTROLLER_BUTTON_DPAD_UP}));
    Settings s = loaded(
        "[video]\nfilter = LINEAR\n[game]\nblood_color = White\n[launcher]\nlanguage = EN\n"
        "[input.p2]\ndevice = Pad\n");
    EXPECT_TRUE(s.filter_linear);
    EXPECT_TRUE(s.blood_white);
    EXPECT_EQ(s.language, "en");
    EXPECT_EQ(s.players[1].device, 2);
    // Player 1 has no section in the text, so the choice made for player 2 must not reach it.
    EXPECT_EQ(s.players[0].device, 0);
}

TEST_F(SettingsFiles, ClampAndMaskRoundTrips) {
    struct Case {
        const char* line;  // "[section]\nkey = value"
        std::function<bool(const Settings&)> loaded_ok;
        const char* key;
        const char* after_save;  // value in the file after a save
    };
    // Out-of-range values follow two policies. Volume, scanlines, crt, display, blood level and
    // language are corrected in the file too: volume 999 loads as 400 and is saved as 400. Scale
    // and coinage_bits are limited only in memory: scale 12 loads as 8 but the file keeps 12, and
    // 0x3C01 masked with 0x3E00 loads as 0x3C00 but keeps its text. Deadzone isn't limited at all.
    const Case cases[] = {
        {"[audio]\nvolume = 999", [](const Settings& s) { return s.volume == 400; }, "audio.volume", "400"},
        {"[audio]\nvolume = -5", [](const Settings& s) { return s.volume == 0; }, "audio.volume", "0"},
        {"[video]\nscale = 0", [](const Settings& s) { return s.scale == 1; }, "video.scale", "0"},
        {"[video]\nscale = 12", [](const Settings& s) { return s.scale == 8; }, "video.scale", "12"},
        {"[video]\nscanlines = 7", [](const Settings& s) { return s.scanlines == 2; }, "video.scanlines",
         "2"},
        {"[video]\ncrt = -1", [](const Settings& s) { return s.crt == 0; }, "video.crt", "0"},
        {"[video]\ndisplay = -2", [](const Settings& s) { return s.display == 0; }, "video.display", "0"},
        {"[game]\nblood_level = 9", [](const Settings& s) { return s.blood_level == 3; }, "game.blood_level",
         "3"},
        {"[launcher]\nlanguage = FR", [](const Settings& s) { return s.language == "auto"; },
         "launcher.language", "auto"},
        {"[launcher]\nlanguage = Auto", [](const Settings& s) { return s.language == "auto"; },
         "launcher.language", "auto"},
        {"[launcher]\nlanguage = ES", [](const Settings& s) { return s.language == "es"; },
         "launcher.language", "es"},
        {"[game]\ncoinage_bits = 0x3C01", [](const Settings& s) { return s.coinage_bits == 0x3C00u; },
         "game.coinage_bits", "0x3C01"},
        {"[game]\ncoinage_bits = 0x1FFFF", [](const Settings& s) { return s.coinage_bits == 0x3E00u; },
         "game.coinage_bits", "0x1FFFF"},
        {"[pad]\ndeadzone = -7", [](const Settings& s) { return s.deadzone == -7; }, "pad.deadzone", "-7"},
        {"[video]\npace = 0", [](const Settings& s) { return !s.pace; }, "video.pace", "0"},
    };
    for (const Case& c : cases) {
        write_file(file, std::string(c.line) + "\n");
        Settings s = load_file();
        EXPECT_TRUE(c.loaded_ok(s)) << c.line;
        ASSERT_TRUE(s.save(file)) << c.line;
        Ini after;
        ASSERT_TRUE(after.load(file));
        // The fallback text tells a key that is gone from one that is present but empty.
        EXPECT_EQ(after.str(c.key, "<absent>"), c.after_save) << c.line;
        // One value went in, so one must come out: a save that also wrote the defaults of the
        // other keys would raise this count.
        EXPECT_EQ(after.values.size(), 1u) << c.line << "\n" << read_text(file);
    }
}

TEST_F(SettingsFiles, UnchangedSaveWritesNothing) {
    // The comment, the CRLF line ends and the spacing before "; percent" would be the first things
    // lost if the file were rebuilt from parsed values. Volume 100 is also the default, so a key
    // spelled out with its default must survive as well.
    const std::string text = "; hand-written\r\n[audio]\r\nvolume = 100   ; percent\r\n";
    write_file(file, text);
    Settings s = load_file();
    auto before = fs::last_write_time(file);
    ASSERT_TRUE(s.save(file));
    EXPECT_EQ(read_text(file), text);
    // Equal text alone would also pass if the same bytes were written again; the time stamp is
    // there to catch that.
    EXPECT_EQ(fs::last_write_time(file), before);

    const std::string missing = (dir / "none.ini").string();
    // Settings equal to the defaults leave nothing to write, so the save succeeds without creating
    // the file.
    ASSERT_TRUE(loaded("").save(missing));
    EXPECT_FALSE(fs::exists(missing));
}

TEST_F(SettingsFiles, SavingToMissingFileWritesOnlyDifferences) {
    Settings s = loaded("");
    s.volume = 150;
    s.vsync = false;
    s.language = "es";
    s.free_play = false;
    // Coinage reaches the DIP-switch word only with free play off, so both are changed; the dsw()
    // comparison after the reload then covers the two together.
    s.coinage_bits = 0x1600;
    s.players[1].pad_index = 3;
    s.players[0].device = 1;
    s.players[0].keys[6] = SDL_SCANCODE_I;
    s.players[0].pad[6] = {PadBinding::axis, SDL_CONTROLLER_AXIS_LEFTY};
    // Zero is an unbound key and code -1 an unbound pad button. Both differ from the defaults, so
    // they have to be written as empty values; leaving the keys out would bring the default
    // bindings back on the next load.
    s.players[1].keys[11] = 0;
    s.players[1].pad[0] = {PadBinding::button, -1};
    ASSERT_TRUE(s.save(file));
    // The exact text pins the order of the sections as well as their content, and that each starts
    // with a blank line, even the first. For player 2 [pad.p2] stands ahead of [input.p2]: the pad
    // change is at button 0, the key change at button 11.
    EXPECT_EQ(read_text(file),
              "\n[audio]\nvolume = 150\n"
              "\n[video]\nvsync = 0\n"
              "\n[launcher]\nlanguage = es\n"
              "\n[game]\nfree_play = 0\ncoinage_bits = 0x1600\n"
              "\n[pad]\np2_index = 3\n"
              "\n[input.p1]\ndevice = keyboard\nup = I\n"
              "\n[pad.p1]\nup = +lefty\n"
              "\n[pad.p2]\nhigh_quick = \n"
              "\n[input.p2]\ncoin = \n");
    Settings back = load_file();
    EXPECT_EQ(back.volume, 150);
    EXPECT_FALSE(back.vsync);
    EXPECT_EQ(back.dsw(), s.dsw());
    EXPECT_EQ(back.players[0].keys, s.players[0].keys);
    EXPECT_EQ(back.players[1].keys, s.players[1].keys);
    EXPECT_EQ(back.players[0].pad, s.players[0].pad);
    EXPECT_EQ(back.players[1].pad, s.players[1].pad);
    EXPECT_EQ(back.players[1].pad_index, 3);
    EXPECT_EQ(back.players[0].device, 1);
    EXPECT_TRUE(logs.empty());
    // A second save finds nothing to change.
    std::string first = read_text(file);
    ASSERT_TRUE(back.save(file));
    EXPECT_EQ(read_text(file), first);
}

TEST_F(SettingsFiles, KeyTexts) {
    write_file(
        file,
        "[input.p1]\nup = Spacebar\ndown =\nleft = -\nright = Keypad 8\n[pad.p1]\nlow_fierce = +\nup = -\n");
    Settings s = load_file();
    // Four spellings of a key: an unknown name and an empty value both give 0, unbound; "-" is the
    // minus key itself; "Keypad 8" is SDL's name. For a pad "-" names nothing, so there it means
    // unbound.
    EXPECT_EQ(s.players[0].keys[6], 0);
    EXPECT_EQ(s.players[0].keys[7], 0);
    EXPECT_EQ(s.players[0].keys[8], SDL_SCANCODE_MINUS);
    EXPECT_EQ(s.players[0].keys[9], SDL_SCANCODE_KP_8);
    EXPECT_EQ(s.players[0].pad[5], (PadBinding{PadBinding::axis, -1}));
    EXPECT_EQ(s.players[0].pad[6], (PadBinding{PadBinding::button, -1}));
    // Only the unknown name is logged; an empty value is a deliberate unbinding and stays quiet.
    // ASSERT stops the test here if the count is wrong, before logs[0] is read.
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0], "[input] tecla desconocida 'Spacebar'");

    // Unbinding writes an empty value; the minus key is written as "-".
    s.players[0].keys[9] = 0;
    s.players[0].keys[0] = SDL_SCANCODE_MINUS;
    ASSERT_TRUE(s.save(file));
    Ini ini;
    ASSERT_TRUE(ini.load(file));
    EXPECT_EQ(ini.str("input.p1.right", "<absent>"), "");
    EXPECT_EQ(ini.str("input.p1.high_quick", "<absent>"), "-");
    // The key was 0 after the load and is still 0, so the save sees no change and keeps the user's
    // text, misspelling included.
    EXPECT_EQ(ini.str("input.p1.up", "<absent>"), "Spacebar");  // still unbound: not rewritten
    Settings back = load_file();
    EXPECT_EQ(back.players[0].keys, s.players[0].keys);
}

// SDL's video started on a virtual display of the test's own, when Xvfb is
// installed; stopped, and the environment put back, at the end.
struct VideoStarted {
    zv1test::VirtualDisplay display;
    std::optional<std::string> old_display, old_driver;
    bool started = false;

    VideoStarted() {
        display.start();
        if (display.name().empty()) return;
        // The values are copied into strings before setenv runs, since the pointer from getenv may
        // no longer be valid once the variable changes.
        if (const char* v = std::getenv("DISPLAY")) old_display = v;
        if (const char* v = std::getenv("SDL_VIDEODRIVER")) old_driver = v;
        setenv("DISPLAY", display.name().c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        // SDL counts the starts of a subsystem, so started records whether this object owes the
        // matching quit.
        started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    }
    ~VideoStarted() {
        // Video is shut down first, while the X server it is connected to still runs; the display
        // is stopped last.
        if (started) SDL_QuitSubSystem(SDL_INIT_VIDEO);
        for (auto [name, old] :
             {std::pair{"DISPLAY", &old_display}, std::pair{"SDL_VIDEODRIVER", &old_driver}}) {
            if (*old)
                setenv(name, (*old)->c_str(), 1);
            else
                unsetenv(name);
        }
        display.stop();
    }
};

// Every key SDL2 can report, named or not, reads back as the same key
// after a save and a load ("Keypad #" would be cut at its " #"; "Return"
// names two keys; many keys have no name at all), also once SDL's video has
// run, which renames keys in SDL's own table (X11 calls the Application key
// "Menu", the name of another key).
TEST_F(SettingsFiles, EveryScancodeSurvivesSaveAndLoad) {
    VideoStarted video;
    // With Xvfb installed a failed start is an error, because the test would otherwise pass
    // without trying the renamed keys. Without Xvfb it goes on with no video and checks the plain
    // table.
    if (zv1test::VirtualDisplay::installed()) {
        ASSERT_TRUE(video.started) << video.display.error() << SDL_GetError();
    }
    Settings s = loaded("");
    int code = 1;
    int named = 0;
    // Codes 1 to 511 are dealt out 24 at a time, twelve buttons for each of two players, which
    // takes 22 rounds. The last round has seven codes left and fills the other buttons with 0. The
    // file still holds the previous round's bindings, so each save must replace them, also with
    // empty values.
    while (code < SDL_NUM_SCANCODES) {
        for (auto& pc : s.players)
            for (auto& k : pc.keys) k = code < SDL_NUM_SCANCODES ? code++ : 0;
        ASSERT_TRUE(s.save(file));
        Settings back = load_file();
        for (int p = 0; p < 2; ++p) {
            EXPECT_EQ(back.players[p].keys, s.players[p].keys);
            // Counts the keys saved under their SDL name rather than as "Scancode N". Without the
            // total, a key_text that wrote numbers for everything would pass the round trip.
            for (int32_t k : s.players[p].keys)
                if (k && key_text(k) == key_name(k)) ++named;
        }
    }
    // gtest evaluates the streamed message only when the check fails, so front() isn't called on
    // an empty vector.
    EXPECT_TRUE(logs.empty()) << logs.front();
    EXPECT_EQ(named, 225);  // SDL2's 227 names less "Keypad #" and the second "Return"
    EXPECT_EQ(key_text(SDL_SCANCODE_A), "A");
    EXPECT_EQ(key_text(SDL_SCANCODE_KP_HASH), "Scancode 204");
    // Numbers must lie from 1 to 511 and be followed by nothing: 512 is one past SDL's last code,
    // 0 is its unknown key, and "4x" isn't cut down to 4. Each gives 0, unbound.
    EXPECT_EQ(key_from_text("Scancode 512"), 0);
    EXPECT_EQ(key_from_text("Scancode 0"), 0);
    EXPECT_EQ(key_from_text("Scancode 4x"), 0);
    // The spellings game.ini files hold: SDL2's names in any case, and
    // "Scancode N".
    const std::pair<const char*, int32_t> kTexts[] = {
        {"Application", SDL_SCANCODE_APPLICATION},
        {"application", SDL_SCANCODE_APPLICATION},
        {"Menu", SDL_SCANCODE_MENU},
        {"Return", SDL_SCANCODE_RETURN},
        {"keypad 8", SDL_SCANCODE_KP_8},
        {"Scancode 101", SDL_SCANCODE_APPLICATION},
        {"scancode 204", SDL_SCANCODE_KP_HASH},
    };
    for (const auto& [text, key] : kTexts) EXPECT_EQ(key_from_text(text), key) << text;

    // A binding to the Application key keeps its key and its text through
    // run after run.
    write_file(file, "[input.p1]\nstart = Application\n");
    for (int run = 0; run < 3; ++run) {
        Settings again = load_file();
        EXPECT_EQ(again.players[0].keys[10], SDL_SCANCODE_APPLICATION) << run;
        EXPECT_EQ(again.key_label(0, 10), "Application") << run;
        // Z and the code after it take turns, so every run differs from what the last one stored
        // and the save really writes. An unchanged save would leave the file alone and prove
        // nothing about the start line.
        again.players[0].keys[0] = SDL_SCANCODE_Z + run % 2;  // a change to save
        ASSERT_TRUE(again.save(file));
        EXPECT_NE(read_text(file).find("start = Application\n"), std::string::npos) << read_text(file);
    }
    EXPECT_TRUE(logs.empty()) << logs.front();
}

TEST_F(SettingsFiles, EveryGamepadNameSurvivesSaveAndLoad) {
    std::vector<PadBinding> all;
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b) all.push_back({PadBinding::button, b});
    for (int a = 0; a < SDL_CONTROLLER_AXIS_MAX; ++a) all.push_back({PadBinding::axis, a});
    // An axis without a code is the one binding that can't come back as it was: its text is "",
    // which parses as an unbound button.
    all.push_back({PadBinding::axis, -1});
    Settings s = loaded("");
    size_t n = 0;
    // With 21 buttons, 6 axes and the unbound axis there are 28 bindings, so two rounds of 24
    // cover them; the second sets the 20 places left over to the default, unbound binding.
    while (n < all.size()) {
        for (auto& pc : s.players)
            for (auto& pad : pc.pad) pad = n < all.size() ? all[n++] : PadBinding{};
        ASSERT_TRUE(s.save(file));
        Settings back = load_file();
        for (int p = 0; p < 2; ++p)
            for (int i = 0; i < kButtonCount; ++i) {
                PadBinding want = s.players[p].pad[i];
                if (want.code < 0) want = {};  // unbound reads back as an unbound button
                EXPECT_EQ(back.players[p].pad[i], want) << pad_text(s.players[p].pad[i]);
            }
    }
    EXPECT_EQ(pad_text({PadBinding::button, SDL_CONTROLLER_BUTTON_PADDLE1}), "paddle1");
    EXPECT_EQ(pad_text({PadBinding::axis, SDL_CONTROLLER_AXIS_TRIGGERLEFT}), "+lefttrigger");
    // A code SDL has no name for shows as "?", which keeps it apart from the empty text of an
    // unbound one.
    EXPECT_EQ(pad_text({PadBinding::button, 99}), "?");
    EXPECT_EQ(pad_text({PadBinding::axis, -1}), "");
}

TEST_F(SettingsFiles, UnreadableFileIsNotSaved) {
    // A directory at the file's path fails to read as a file whatever the user's permissions, so
    // the test also works when run as root.
    fs::create_directory(file);
    Settings s = loaded("");
    // A changed value gives the save something to write; with the defaults alone it could succeed
    // without touching the path.
    s.volume = 5;
    std::string err;
    EXPECT_FALSE(s.save(file, &err));
    EXPECT_FALSE(err.empty());
    EXPECT_TRUE(fs::is_directory(file));
}

// The language comes from ZV_LANG, else the setting, else the locales.
TEST(SettingsLanguage, Choice) {
    struct Case {
        const char* zv_lang;  // null: unset
        const char* setting;
        const char* locales;  // LANGUAGE for SDL's locale list; null: none
        Lang want;
    };
    // A lower-case "en" or "es" in ZV_LANG wins outright. Any other value that is set, even an
    // empty one, skips the setting and goes to the locales, so "EN" with setting "es" and locale
    // "fr" gives English. Among locales the first supported one counts: "fr:es:en" gives Spanish,
    // and none supported gives English.
    const Case cases[] = {
        {"en", "es", "es", Lang::en},         {"es", "en", "en", Lang::es},
        {"EN", "en", "es", Lang::es},  // not lower-cased: the locales decide
        {"EN", "es", "fr", Lang::en},         {nullptr, "en", "es", Lang::en},
        {nullptr, "es", "en", Lang::es},      {nullptr, "auto", "fr:es:en", Lang::es},
        {nullptr, "auto", "fr:de", Lang::en}, {nullptr, "auto", nullptr, Lang::en},
        {"", "es", "es", Lang::es},  // set but empty: follows the locales
    };
    test_files::EnvGuard env;
    // These variables could also name a locale, so they are cleared to leave LANGUAGE as the one
    // the cases control.
    for (const char* v : {"LC_ALL", "LC_MESSAGES", "LANG"}) env.set(v, nullptr);
    for (const Case& c : cases) {
        env.set("ZV_LANG", c.zv_lang);
        env.set("LANGUAGE", c.locales);
        Settings s;
        s.language = c.setting;
        // Starts each case from the opposite language, so it passes only if apply_language really
        // sets the wanted one.
        set_language(c.want == Lang::en ? Lang::es : Lang::en);
        s.apply_language();
        EXPECT_EQ(language(), c.want) << (c.zv_lang ? c.zv_lang : "(unset)") << " " << c.setting;
    }
    // The language is shared by the whole process, so the test ends on a fixed one instead of
    // whatever the last case chose.
    set_language(Lang::es);
}

TEST(SettingsDisplay, Choice) {
    // The second argument is the number of displays, so valid indexes run from 0 to one less; with
    // two displays 1 stays 1 and 5 falls back to 0. A negative count, which SDL returns on
    // failure, also gives 0.
    EXPECT_EQ(display_index(1, 2), 1);
    EXPECT_EQ(display_index(5, 2), 0);
    EXPECT_EQ(display_index(-1, 2), 0);
    EXPECT_EQ(display_index(0, -1), 0);
    Settings s;
    s.display = 3;
    EXPECT_EQ(s.display_id(), 0);  // video not started: the primary display
}

}  // namespace
