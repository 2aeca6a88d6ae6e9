// The Host in this process: where its files come from, start-up values,
// the frame loop's first calls and periodic flush, shut-down.
#include "frontend/host.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "frontend/ini.h"
#include "frontend/library_files.h"
#include "frontend/ui.h"
#include "gamedata/library.h"
#include "gamedata/messages.h"
#include "gamedata/paths.h"
#include "net/udp_socket.h"
#include "tests/common/env_guard.h"
#include "tests/common/file_size_limit.h"
#include "tests/common/test_files.h"
#include "tests/frontend/toast_clock.h"
#include "tests/frontend/zv1_runner.h"
#include "tests/gamedata/install_fixtures.h"

using namespace zv1test;

TEST(HostFiles, IniPathsResolveAgainstTheIniFolder) {
    struct {
        const char* ini;
        const char* value;
        const char* path;
    } cases[] = {
        {"/x/cfg/game.ini", "saves", "/x/cfg/saves"},
        {"/x/cfg/game.ini", "/abs/s", "/abs/s"},
        {"/x/cfg/game.ini", "../a/./b", "/x/a/b"},
        {"game.ini", "../a/./b", "../a/b"},
        {"game.ini", "saves", "saves"},
        {"cfg/game.ini", "./rom/../rom/u98", "cfg/rom/u98"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolve_ini_path(c.ini, c.value), c.path) << c.ini << " " << c.value;
}

TEST(HostFiles, FindRomByLowerCasedName) {
    Scratch s;
    fs::create_directories(s.dir / "U13 folder");
    for (const char* name : {"ZV_U10.BIN", "sound-u11-v2.rom", "u1.bin"}) std::ofstream(s.dir / name) << "x";
    std::string dir = s.dir.string();
    EXPECT_EQ(find_rom(dir, "u10"), (s.dir / "ZV_U10.BIN").string());
    EXPECT_EQ(find_rom(dir, "u11"), (s.dir / "sound-u11-v2.rom").string());
    EXPECT_EQ(find_rom(dir, "u13"), (s.dir / "U13 folder").string());  // folders count too
    EXPECT_EQ(find_rom(dir, "u12"), "");
    EXPECT_EQ(find_rom((s.dir / "none").string(), "u10"), "");
}

namespace {

// Files of the recorded sizes where a complete library says its pieces are
// (zero ROMs, a sparse image): what a start checks before it loads them.
void place_pieces(const fs::path& data) {
    Library lib;
    lib.dir = data;
    fs::create_directories(data / "roms");
    fs::create_directories(data / "disk");
    for (size_t i = 0; i < 8; i++)
        if (!fs::exists(lib.sound_rom(i))) fx::write_file(lib.sound_rom(i), std::vector<uint8_t>(524288));
    if (!fs::exists(lib.rom())) fx::write_file(lib.rom(), std::vector<uint8_t>(524288));
    if (!fs::exists(lib.disk())) {
        fx::write_file(lib.disk(), std::string());
        fs::resize_file(lib.disk(), 131076608);
    }
}

struct HostRun {
    Scratch s;
    Ini ini;
    Options opts;
    Host host;
    std::string err;
    explicit HostRun(const std::string& extra = "", const std::string& rom = "") {
        fs::path p = s.cart_ini(extra, rom);
        EXPECT_TRUE(ini.load(p.string()));
        opts.headless = true;
    }
    bool init() { return host.init(ini, opts, &err, nullptr, nullptr); }
};

}  // namespace

// What a killed version switch or install leaves: roms/u98.bin holding
// another version than library.json names (the kill fell between the two),
// and temporary files. The next game start puts the library's version back
// from its stored copy, saying so in one line and keeping the version it
// replaces, and removes the temporary files; the start after it has
// nothing more to do.
TEST(HostFiles, GameStartPutsRightWhatAKillLeft) {
    Scratch s;
    const fs::path data = s.dir / "data";
    Library lib;
    lib.dir = data;
    lib.program = {"L1.5d", true, "7b65ca3d"};
    lib.programs = {lib.program, {"L1.4", false, "afedb75f"}};
    for (const char* k : {"u10", "u11", "u12", "u13", "u33", "u34", "u35", "u36"})
        lib.sound_crc[k] = "00000000";
    lib.disk_sha1 = std::string(40, 'a');
    fs::create_directories(data);
    ASSERT_TRUE(save_library(lib, nullptr));
    const std::vector<uint8_t> a = fx::forged_rom(1, 0x7b65ca3d), b = fx::forged_rom(2, 0xafedb75f);
    const fs::path stored_a = data / "roms" / "programs" / "7b65ca3d.bin";
    fx::write_file(stored_a, a);
    fx::write_file(lib.rom(), b);
    const char* const leftovers[] = {
        "disk/zv.raw.tmp",  "disk/install.pending.tmp", "disk/import.chd.tmp",           "disk/zv.ovl.tmp",
        "library.json.tmp", "roms/u98.bin.tmp",         "roms/programs/afedb75f.bin.tmp"};
    for (const char* f : leftovers) fx::write_file(data / f, std::string("cut short"));
    const std::string library = read_text(data / "library.json");
    place_pieces(data);

    LibraryFiles files;
    std::string err;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(library_files(data.string(), &files, &err)) << err;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[library] " + lib.rom().string() + " no tenía la versión activa L1.5d; se repuso desde " +
                  stored_a.string() + "\n");
    EXPECT_EQ(test_files::read_bytes(lib.rom()), a);
    EXPECT_EQ(test_files::read_bytes(data / "roms" / "programs" / "afedb75f.bin"), b);
    for (const char* f : leftovers) EXPECT_FALSE(fs::exists(data / f)) << f;
    EXPECT_EQ(read_text(data / "library.json"), library);

    testing::internal::CaptureStderr();
    ASSERT_TRUE(library_files(data.string(), &files, &err)) << err;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(test_files::read_bytes(lib.rom()), a);
}

TEST(HostInit, HeadlessStartsTheCartridge) {
    HostRun r;
    ASSERT_TRUE(r.init()) << r.err;
    EXPECT_EQ(r.host.window, nullptr);
    EXPECT_EQ(r.host.renderer, nullptr);
    EXPECT_EQ(r.host.frame_tex, nullptr);
    EXPECT_TRUE(fs::is_directory(r.s.dir / "saves"));
    EXPECT_TRUE(fs::is_directory(r.s.dir / "capture"));
    EXPECT_EQ(r.host.saves_dir, (r.s.dir / "saves").string());
    EXPECT_EQ(r.host.settings_path, r.ini.path);
    EXPECT_EQ(r.host.machine.dsw, r.host.settings.dsw());
    r.host.shutdown();
    r.host.shutdown();  // the second call does nothing
    EXPECT_FALSE(r.host.needs_shutdown);
}

// A UDP port the system hands out, free again for the test to give.
int free_udp_port() {
    UdpSocket sock;
    EXPECT_EQ(sock.open(0), UdpSocket::OpenResult::kOk);
    return sock.local_port();
}

TEST(HostInit, OnlineValuesComeFromTheConfig) {
    const int from_ini = free_udp_port(), given = free_udp_port();
    struct {
        std::string extra;
        int32_t delay_given, port_given;
        int32_t delay, max_rollback, port;
        NetMode net_mode;
    } cases[] = {
        // The default port is only contacted, by a guest, at an address
        // kept for documentation (nobody there): no port of this machine
        // is taken.
        {"[net]\ndelay = -3\nmax_rollback = 40\n", -1, 0, 0, 14, 7845, NetMode::guest},
        {"[net]\ndelay = 5\nmax_rollback = 0\nport = " + std::to_string(from_ini) + "\n", 12, 0, 8, 1,
         from_ini, NetMode::host},
        {"", 3, given, 3, 8, given, NetMode::host},
    };
    test_files::EnvGuard lang("ZV_LANG", "en");  // over the settings and the locales
    for (const auto& c : cases) {
        HostRun r(c.extra);
        r.opts.net_mode = c.net_mode;
        r.opts.net.peer = "192.0.2.1";
        r.opts.net.delay = c.delay_given;
        r.opts.net.port = c.port_given;
        // No peer ever answers: the handshake gives up at once.
        r.opts.net.timeout_s = 0;
        EXPECT_FALSE(r.init());
        EXPECT_EQ(r.err, "nobody answered (timed out)") << "the handshake's time-out, not a port in use";
        EXPECT_EQ(r.host.opts.net.delay, c.delay);
        EXPECT_EQ(r.host.opts.net.max_rollback, c.max_rollback);
        EXPECT_EQ(r.host.opts.net.port, c.port);
        EXPECT_EQ(r.host.machine.disk.overlay_path, "") << "online play writes no overlay file";
        r.host.shutdown();
    }
}

TEST(HostInit, FolderThatCannotBeCreated) {
    HostRun r;
    std::ofstream(r.s.dir / "file") << "x";
    std::string saves = (r.s.dir / "file" / "saves").string();
    r.ini.values["paths.saves"] = saves;
    set_language(Lang::es);  // the start-up language, until the settings choose one
    EXPECT_FALSE(r.init());
    EXPECT_EQ(r.err.rfind("no se pudo crear la carpeta " + saves + ": ", 0), 0u) << r.err;
    r.host.shutdown();
}

// A failed start-up must leave game.ini as the user wrote it, even where
// loading the settings clamped a value.
TEST(HostInit, FailedStartKeepsGameIni) {
    test_files::EnvGuard env("SDL_VIDEODRIVER", "dummy");
    env.set("SDL_RENDER_DRIVER", "software");
    HostRun r("[video]\ncrt = 7\nscale = 1\n[audio]\nvolume = 900\nenabled = 0\n",
              (test_files::temp_root() / "zv1_missing_rom.bin").string());
    std::string before = read_text(r.ini.path);
    r.opts.headless = false;
    EXPECT_FALSE(r.init());
    EXPECT_NE(r.err.find("no se pudo abrir"), std::string::npos) << r.err;
    r.host.shutdown();
    EXPECT_EQ(read_text(r.ini.path), before);
}

TEST(HostFrame, FirstCallsAndFrameLimit) {
    HostRun r;
    r.opts.frames = 0;
    ASSERT_TRUE(r.init()) << r.err;
    std::string state = (r.s.dir / "first.state").string();
    ASSERT_TRUE(r.host.machine.save_state(state));
    r.host.opts.load = state;
    std::vector<uint16_t> fb(320 * 240, 0x1234);
    InputFrame in;
    in.p1 = 0;
    // The first call loads the state before anything else and restarts the
    // CPU loop in it, with the inputs of the loaded frame (idle players) ...
    EXPECT_EQ(r.host.on_vblank(fb.data(), in), FrameAction::Redirect);
    EXPECT_EQ(in.p1, 0xFFFFFFFFu);
    EXPECT_EQ(r.host.machine.last_frame()[5], 0x1234);
    // ... the next one runs the frame: idle players, limit reached.
    EXPECT_EQ(r.host.on_vblank(fb.data(), in), FrameAction::Quit);
    EXPECT_EQ(in.p1, 0xFFFFFFFFu);
    EXPECT_EQ(in.test, 0);
    EXPECT_EQ(r.host.outcome.error, "");
    r.host.shutdown();
}

// A state file named on the command line: refused at start-up when it
// cannot serve, and a refusal by the board on the first frame ends the run
// as a failure instead of playing on from power-on.
TEST(HostFrame, CommandLineStateThatCannotBeLoaded) {
    {
        HostRun r;
        fs::create_directories(r.s.dir / "folder.state");
        std::ofstream(r.s.dir / "short.state") << "ZV1STATE";
        const std::pair<std::string, std::string> cases[] = {
            {"typo.state", "no se pudo abrir el savestate " + (r.s.dir / "typo.state").string() + ": "},
            {"folder.state", "no se pudo cargar el savestate: " + (r.s.dir / "folder.state").string() +
                                 " es una carpeta, no un archivo"},
            {"short.state", (r.s.dir / "short.state").string() + " no es un savestate v\xc3\xa1lido"},
        };
        for (const auto& [name, text] : cases) {
            Host host;
            Options o = r.opts;
            o.load = (r.s.dir / name).string();
            std::string err;
            EXPECT_FALSE(host.init(r.ini, o, &err, nullptr, nullptr)) << name;
            EXPECT_EQ(err.rfind(text, 0), 0u) << err;
            host.shutdown();
        }
    }
    HostRun r;
    ASSERT_TRUE(r.init()) << r.err;
    r.host.opts.load = (r.s.dir / "gone.state").string();  // went away after the start-up
    std::vector<uint16_t> fb(320 * 240);
    InputFrame in;
    EXPECT_EQ(r.host.on_vblank(fb.data(), in), FrameAction::Quit);
    EXPECT_EQ(r.host.outcome.error.rfind("no se pudo cargar el savestate " + r.host.opts.load + ": ", 0), 0u)
        << r.host.outcome.error;
    r.host.shutdown();
}

TEST(HostFrame, OverlayFlushEvery1800Frames) {
    HostRun r;
    ASSERT_TRUE(r.init()) << r.err;
    std::vector<uint16_t> fb(320 * 240);
    InputFrame in;
    struct {
        uint64_t frame;
        uint64_t last_flush;
    } steps[] = {{1, 0},       {1799, 0},    {1800, 1800},
                 {3599, 1800}, {3600, 3600}, {100, 100},  // a loaded state went back in time: flush at once
                 {1899, 100},  {1900, 1900}};
    for (const auto& st : steps) {
        r.host.machine.frame = st.frame;
        r.host.on_vblank(fb.data(), in);
        EXPECT_EQ(r.host.last_flush_frame, st.last_flush) << st.frame;
    }
    r.host.shutdown();
}

// Disk writes that cannot be kept are shown on screen once per episode of
// failures: again only after a write went through and a new one failed.
TEST(HostFrame, FailedDiskWritesAreToldOncePerEpisode) {
    ToastClock toast_clock;
    HostRun r;
    ASSERT_TRUE(r.init()) << r.err;
    Disk& disk = r.host.machine.disk;
    const std::string notice = fmt(S{146}, disk.overlay_path);
    std::vector<uint16_t> fb(320 * 240);
    InputFrame in;
    const struct {
        bool fails;
        bool told;
    } steps[] = {{true, true}, {true, false}, {false, false}, {true, true}, {true, false}};
    uint8_t sector[512] = {};
    testing::internal::CaptureStderr();
    for (const auto& st : steps) {
        SCOPED_TRACE(int(sector[0]));
        {
            // Past a file-size limit, as on a full disk: the overlay cannot be written.
            std::optional<test_files::FileSizeLimit> limit;
            if (st.fails) limit.emplace(100);
            ASSERT_TRUE(disk.write(sector[0], sector));
            disk.queue_overlay();
            EXPECT_EQ(disk.wait_overlay(), !st.fails);
        }
        ui::toast("");
        r.host.on_vblank(fb.data(), in);
        EXPECT_EQ(ui::toast_text(), st.told ? notice : "");
        ++sector[0];
    }
    testing::internal::GetCapturedStderr();
    r.host.shutdown();
}

TEST(HostFrame, Hotkeys) {
    HostRun r;
    ASSERT_TRUE(r.init()) << r.err;
    Host& h = r.host;
    auto key = [&](SDL_Scancode sc, bool repeat = false) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.scancode = sc;
        e.key.repeat = repeat ? 1 : 0;
        FrameAction a = FrameAction::Continue;
        h.handle_event(e, a);
        return a;
    };
    EXPECT_EQ(key(SDL_SCANCODE_P), FrameAction::Continue);
    EXPECT_TRUE(h.paused);
    key(SDL_SCANCODE_P, true);  // key repeats do nothing
    EXPECT_TRUE(h.paused);
    key(SDL_SCANCODE_P);
    EXPECT_FALSE(h.paused);
    key(SDL_SCANCODE_F1);
    EXPECT_TRUE(h.test_switch);
    for (int i = 0; i < 11; ++i) key(SDL_SCANCODE_F7);
    EXPECT_EQ(h.slot, 1);  // wraps after ten
    h.settings.free_play = false;
    h.machine.dsw = 0;
    EXPECT_EQ(key(SDL_SCANCODE_F3), FrameAction::Reset);
    EXPECT_EQ(h.machine.dsw, h.settings.dsw());
    EXPECT_EQ(key(SDL_SCANCODE_F9), FrameAction::Continue);  // empty slot: nothing to load
    // Without the interface layer (headless here) there is no menu to open.
    key(SDL_SCANCODE_F10);
    EXPECT_FALSE(h.menu_open);
    EXPECT_EQ(key(SDL_SCANCODE_ESCAPE), FrameAction::Quit);
    EXPECT_FALSE(h.quit_all);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    FrameAction a = FrameAction::Continue;
    h.handle_event(quit, a);
    EXPECT_EQ(a, FrameAction::Quit);
    EXPECT_TRUE(h.quit_all);
    // Online play leaves only F11, F12 and Esc.
    h.net_active = true;
    key(SDL_SCANCODE_P);
    key(SDL_SCANCODE_F1);
    key(SDL_SCANCODE_F10);
    EXPECT_FALSE(h.paused);
    EXPECT_TRUE(h.test_switch);
    EXPECT_FALSE(h.menu_open);
    EXPECT_EQ(key(SDL_SCANCODE_F3), FrameAction::Continue);
    EXPECT_EQ(key(SDL_SCANCODE_ESCAPE), FrameAction::Quit);
    h.net_active = false;
    h.shutdown();
}

TEST(HostInit, FilesFromADataFolder) {
    HostRun r;
    set_language(Lang::es);
    fs::path data = r.s.dir / "data";
    fs::create_directories(data);
    r.opts.data = data.string();
    // No library.json: the library's own message.
    EXPECT_FALSE(r.init());
    Library none;
    std::string lib_err;
    EXPECT_FALSE(load_library(data, &none, &lib_err));
    EXPECT_EQ(r.err, lib_err);
    r.host.shutdown();

    std::string err_text;
    Library lib;
    lib.dir = data;
    lib.program.crc = "0123abcd";
    lib.disk_sha1 = std::string(40, 'a');
    for (const char* k : {"u10", "u11", "u12", "u13", "u33", "u34", "u35"}) lib.sound_crc[k] = "00000000";
    // Seven sound entries; then eight, one under a mistyped key: u36 is
    // missing either way, 158.
    for (const char* extra : {"", "x36"}) {
        SCOPED_TRACE(*extra ? "eight entries, one mistyped" : "seven entries");
        if (*extra) lib.sound_crc[extra] = "00000000";
        ASSERT_TRUE(save_library(lib, nullptr));
        Host h;
        std::string err;
        EXPECT_FALSE(h.init(r.ini, r.opts, &err, nullptr, nullptr));
        EXPECT_EQ(err, fmt(S{158}, data.string()));
        h.shutdown();
    }
    // Complete: the eight sound ROMs go to the board by piece, in board
    // order, whatever else the record holds.
    lib.sound_crc["u36"] = "00000000";
    ASSERT_TRUE(save_library(lib, nullptr));
    place_pieces(data);
    LibraryFiles files;
    ASSERT_TRUE(library_files(data.string(), &files, &err_text));
    ASSERT_EQ(files.sound.size(), 8u);
    const char* board_order[8] = {"u10", "u11", "u12", "u13", "u33", "u34", "u35", "u36"};
    for (size_t i = 0; i < 8; i++)
        EXPECT_EQ(files.sound[i], path_to_utf8(data / "roms" / (std::string(board_order[i]) + ".bin")));
    // A disk install killed after the old overlay went aside and before the
    // new image replaced the old one: the game start puts the overlay back.
    fs::create_directories(data / "disk");
    test_files::write_file(
        data / "disk" / "install.pending",
        "{\"origin\": \"\", \"set_aside\": \"zv.ovl.1.bak\", \"sha1\": \"" + std::string(40, 'b') + "\"}\n");
    test_files::write_file(data / "disk" / "zv.ovl.1.bak", "ZV1OVL01 the player's writes");
    ASSERT_TRUE(library_files(data.string(), &files, &err_text)) << err_text;
    EXPECT_EQ(read_text(data / "disk" / "zv.ovl"), "ZV1OVL01 the player's writes");
    EXPECT_FALSE(fs::exists(data / "disk" / "zv.ovl.1.bak"));
    EXPECT_FALSE(fs::exists(data / "disk" / "install.pending"));
    // Complete: the board loads the library's files, and a program ROM
    // that is not the recorded one is refused once loaded (in the
    // settings' language); the saves folder is the library's.
    lib.sound_crc["u36"] = "00000000";
    ASSERT_TRUE(save_library(lib, nullptr));
    Host h;
    std::string err;
    EXPECT_FALSE(h.init(r.ini, r.opts, &err, nullptr, nullptr));
    EXPECT_EQ(err.rfind(path_to_utf8(lib.rom()) + ": ", 0), 0u) << err;
    EXPECT_EQ(h.saves_dir, path_to_utf8(lib.saves()));
    EXPECT_TRUE(fs::is_directory(lib.saves()));
    EXPECT_EQ(h.capture_dir, path_to_utf8(data / "capture"));
    EXPECT_FALSE(fs::exists(data / "capture")) << "the capture folder is made only when used";
    EXPECT_FALSE(fs::exists(r.s.dir / "saves")) << "the game.ini paths are not used";
    h.shutdown();
}

// The title says what the game is doing, through the host's own title
// function (headless, the title line goes to standard error): paused at
// once, with the frame counter and no rate; running again at once, the rate
// only after a whole second of running; fast-forward marked.
TEST(HostFrame, TitleShowsPauseAndFastForward) {
    set_language(Lang::es);
    Host h;
    auto title = [&](uint64_t frame, uint64_t now) {
        testing::internal::CaptureStderr();
        h.update_title(frame, now);
        return testing::internal::GetCapturedStderr();
    };
    const std::string base = "Zorvath Rampart (recomp)";
    const uint64_t s = 1000000000;
    h.paused = true;
    std::string t = title(1234, 10);
    EXPECT_EQ(t.rfind(base + "  |  EN PAUSA (P)  |  frame 1234  |  rec ", 0), 0u) << t;
    EXPECT_NE(t.find("  |  ranura 1  |  F10: ajustes\n"), std::string::npos) << t;
    EXPECT_EQ(t.find("fps"), std::string::npos) << t;
    EXPECT_EQ(title(1234, 5 * s), "") << "a paused title stays as it is";
    t = title(1300, 5 * s + 1);  // a slot loaded while paused
    EXPECT_EQ(t.rfind(base + "  |  EN PAUSA (P)  |  frame 1300  |", 0), 0u) << t;

    h.paused = false;
    t = title(1301, 6 * s);
    EXPECT_EQ(t.rfind(base + "  |  frame 1301  |", 0), 0u) << "no stale rate: " << t;
    for (uint64_t f = 1302; f < 1361; ++f) EXPECT_EQ(title(f, 6 * s + (f - 1301) * 1000), "");
    t = title(1361, 7 * s);
    EXPECT_EQ(t.rfind(base + "  |  60.0 fps  |  frame 1361  |", 0), 0u) << t;

    h.fast_forward = true;
    t = title(1362, 7 * s + 1);
    EXPECT_EQ(t.rfind(base + "  |  >> RÁPIDO (Tab)  |  frame 1362  |", 0), 0u) << t;
    for (uint64_t f = 1363; f < 1662; ++f) title(f, 7 * s + 2 + (f - 1363));
    t = title(1662, 8 * s + 1);
    EXPECT_EQ(t.rfind(base + "  |  300.0 fps  |  >> RÁPIDO (Tab)  |  frame 1662  |", 0), 0u) << t;

    set_language(Lang::en);
    h.fast_forward = false;
    h.paused = true;
    t = title(1700, 9 * s);
    EXPECT_EQ(t.rfind(base + "  |  PAUSED (P)  |  frame 1700  |", 0), 0u) << t;
    set_language(Lang::es);
}

// A --config run whose sound folder lacks a ROM plays silent: besides the
// console line, the window tells it once, as its other notices, in the
// settings' language; with every ROM there, nothing is told.
TEST(HostInit, MissingSoundRomIsToldInTheWindow) {
    ToastClock clock;
    Scratch s;
    const fs::path cart = ZV_CART_DIR;
    fs::create_directories(s.dir / "sound");
    fs::copy_file(cart / "sound" / "u10.bin", s.dir / "sound" / "u10.bin");
    for (const char* lang : {"es", "en"}) {
        SCOPED_TRACE(lang);
        std::ofstream(s.dir / "game.ini", std::ios::binary)
            << "[paths]\nrom = " << (cart / "rom/cart.bin").string()
            << "\ndisk = " << (cart / "disk/cart.img").string()
            << "\nsamples = sound\nsaves = saves\ncapture = capture\n[launcher]\nlanguage = " << lang << "\n";
        Ini ini;
        ASSERT_TRUE(ini.load((s.dir / "game.ini").string()));
        Options opts;
        opts.headless = true;
        Host h;
        std::string err;
        testing::internal::CaptureStderr();
        ASSERT_TRUE(h.init(ini, opts, &err, nullptr, nullptr)) << err;
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("[dcs] falta la ROM u11 en "), std::string::npos) << said;
        EXPECT_EQ(ui::toast_text(), std::string(lang) == "es" ? "Sonido U11: falta (sin audio)"
                                                              : "Sound U11: missing (no audio)");
        h.shutdown();
        ui::toast("");
    }
    set_language(Lang::es);
    HostRun full;
    ASSERT_TRUE(full.init()) << full.err;
    EXPECT_EQ(ui::toast_text(), "");
    full.host.shutdown();
}
