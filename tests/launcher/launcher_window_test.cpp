// The launcher as zv1 shows it, in windows on a virtual X display of the
// suite's own (Xvfb, software renderer): the pictures of every screen on an
// empty and on a complete data folder, games run from the launcher and
// back, and a new user's first run driven with xdotool: the wizard imports
// the player's files through a stand-in `zenity` that prints their folder,
// PLAY runs the game, Esc comes back.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "gamedata/install.h"
#include "gamedata/library.h"
#include "gamedata/scan.h"
#include "launcher/default_config_text.h"
#include "tests/common/lock_holder.h"
#include "tests/common/test_files.h"
#include "tests/frontend/virtual_display.h"
#include "tests/frontend/zv1_runner.h"
#include "tests/launcher/launcher_fixtures.h"

namespace fs = std::filesystem;
using zv1test::Rgb;
using zv1test::Scratch;

namespace {

const char* const kViews[8] = {"wiz1", "wiz2", "wiz3", "jugar", "controles", "video", "archivos", "acerca"};

// Pixels within a few steps of a colour.
int count_colour(const Rgb& pic, int r, int g, int b, int x0 = 0, int y0 = 0, int x1 = -1, int y1 = -1) {
    if (x1 < 0) x1 = pic.w;
    if (y1 < 0) y1 = pic.h;
    int n = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const uint8_t* p = pic.at(x, y);
            n += std::abs(p[0] - r) <= 8 && std::abs(p[1] - g) <= 8 && std::abs(p[2] - b) <= 8;
        }
    }
    return n;
}
int errors(const Rgb& pic) {  // the "missing" and error texts
    return count_colour(pic, 255, 110, 90);
}
int oks(const Rgb& pic) {  // the "ok" texts
    return count_colour(pic, 120, 255, 120);
}

// Installs what a scan of `files` finds into `data`.
void install_from(const fs::path& files, const fs::path& data) {
    ScanResult found = scan({files}, nullptr);
    Library lib;
    std::string err;
    ASSERT_TRUE(install(found, data, &lib, &err, nullptr)) << err;
    ASSERT_TRUE(lib.complete());
}

class LauncherWindow : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        fbdir_ = test_files::temp_root() / "zv1test_launcher_fb";
        fs::create_directories(fbdir_);
        xvfb_.start(fbdir_.string());
    }
    static void TearDownTestSuite() {
        xvfb_.stop();
        fs::remove_all(fbdir_);
    }
    void SetUp() override { xvfb_.require(); }
    static std::vector<std::string> env(std::vector<std::string> more = {}) {
        std::vector<std::string> e = {"DISPLAY=" + xvfb_.name(), "SDL_RENDER_DRIVER=software",
                                      "SDL_AUDIODRIVER=dummy", "ZV_LANG=en"};
        e.insert(e.end(), more.begin(), more.end());
        return e;
    }
    // The eight pictures of one shot run.
    static void load_views(const fs::path& prefix, std::map<std::string, Rgb>* out) {
        for (const char* v : kViews) {
            Rgb pic;
            ASSERT_TRUE(zv1test::load_rgb(prefix.string() + "_" + v + ".png", &pic)) << v;
            EXPECT_EQ(pic.w, 960) << v;
            EXPECT_EQ(pic.h, 720) << v;
            (*out)[v] = std::move(pic);
        }
    }

    static inline zv1test::VirtualDisplay xvfb_;
    static inline fs::path fbdir_;
};

// Without a video system the launcher says why and ends with 1.
TEST(LauncherStart, ReportsAFailedStart) {
    Scratch s;
    auto r = s.run({"--launcher", "--data", (s.dir / "data").string()}, {"SDL_VIDEODRIVER=none-such"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out.rfind("Error: ", 0), 0u) << r.out;
    EXPECT_FALSE(fs::exists(s.dir / "data")) << "nothing is written before the window opens";
}

// While another program holds the data folder (flock(1) on its lock file)
// the launcher says why in its language and ends with 1, writing nothing
// (no video system is there to show the message box either).
TEST(LauncherStart, RefusedWhileTheDataFolderIsInUse) {
    Scratch s;
    const fs::path data = s.dir / "data";
    fs::create_directories(data);
    LockHolder holder(data / "zv1.lock");
    ASSERT_TRUE(holder.holding());
    const std::pair<const char*, std::string> langs[] = {
        {"ZV_LANG=en", "the data folder " + data.string() + " is in use by another program"},
        {"ZV_LANG=es", "la carpeta de datos " + data.string() + " está en uso por otro programa"},
    };
    for (const auto& [lang, text] : langs) {
        auto r = s.run({"--launcher", "--data", data.string()},
                       {"SDL_VIDEODRIVER=dummy", "SDL_RENDER_DRIVER=software", "DISPLAY=", lang});
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.out.find("Error: " + text + "\n"), std::string::npos) << r.out;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(data), fs::directory_iterator()), 1)
        << "only the lock file";
}

// A launcher start after a version switch was killed between roms/u98.bin
// and library.json puts the library's version back, and a kill's
// temporary files go.
TEST_F(LauncherWindow, StartPutsBackTheActiveVersion) {
    Scratch s;
    launcher_fx::write_cart_set(s.dir / "files", ZV_CART_DIR);
    install_from(s.dir / "files", s.dir / "data");
    const fs::path data = s.dir / "data";
    const fs::path rom = data / "roms" / "u98.bin", kept = data / "roms" / "programs" / "7b65ca3d.bin";
    ASSERT_TRUE(fs::exists(kept));
    const std::vector<uint8_t> active = test_files::read_bytes(rom);
    fx::write_file(rom, fx::forged_rom(2, 0xafedb75f));
    fx::write_file(data / "disk" / "zv.raw.tmp", std::string("cut short"));
    auto r = s.run({"--launcher", "--data", data.string()}, env({"ZV_LAUNCHER_SHOT=p"}));
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("[library] " + rom.string() + " no tenía la versión activa L1.5d; se repuso desde " +
                         kept.string() + "\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(test_files::read_bytes(rom), active);
    EXPECT_FALSE(fs::exists(data / "disk" / "zv.raw.tmp"));
}

// A launcher start checks the installed files against the library: a ROM
// copied over another is told, by its file, and the wizard comes up to
// import it again.
TEST_F(LauncherWindow, StartTellsAFolderThatNoLongerMatchesItsLibrary) {
    Scratch s;
    launcher_fx::write_rom_set(s.dir / "files");
    launcher_fx::write_raw_disk(s.dir / "files" / "zv.img");
    install_from(s.dir / "files", s.dir / "data");
    const fs::path roms = s.dir / "data" / "roms";
    fs::copy_file(roms / "u11.bin", roms / "u12.bin", fs::copy_options::overwrite_existing);
    auto r = s.run({"--launcher", "--data", (s.dir / "data").string()}, env({"ZV_LAUNCHER_SHOT=c"}));
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("[library] " + (roms / "u12.bin").string() + ": "), std::string::npos) << r.out;
}

TEST_F(LauncherWindow, ShotsOfAnEmptyAndACompleteDataFolder) {
    Scratch s;
    auto r = s.run({"--launcher", "--data", (s.dir / "empty").string()}, env({"ZV_LAUNCHER_SHOT=e"}));
    ASSERT_EQ(r.code, 0) << r.out;
    std::map<std::string, Rgb> empty, full;
    load_views(s.dir / "e", &empty);
    EXPECT_EQ(test_files::read_text(s.dir / "empty" / "config" / "game.ini"),
              std::string(kGameExampleIni, kGameExampleIniSize));

    launcher_fx::write_rom_set(s.dir / "files");
    launcher_fx::write_raw_disk(s.dir / "files" / "zv.img");
    install_from(s.dir / "files", s.dir / "full");
    r = s.run({"--launcher", "--data", (s.dir / "full").string()}, env({"ZV_LAUNCHER_SHOT=f"}));
    ASSERT_EQ(r.code, 0) << r.out;
    load_views(s.dir / "f", &full);

    // Every view is a picture of its own.
    for (int i = 0; i < 8; ++i) {
        for (int j = i + 1; j < 8; ++j) EXPECT_NE(empty[kViews[i]].px, empty[kViews[j]].px) << i << " " << j;
    }
    // Empty: every piece missing and PLAY refused with a message; complete:
    // every piece ok and nothing shown as an error.
    EXPECT_GT(errors(empty["archivos"]), 500);
    EXPECT_EQ(oks(empty["archivos"]), 0);
    EXPECT_GT(errors(empty["jugar"]), 100);
    EXPECT_EQ(errors(full["archivos"]), 0);
    EXPECT_GT(oks(full["archivos"]), 100);
    EXPECT_EQ(errors(full["jugar"]), 0);
    // The wizard is the same on both, apart from the piece tables.
    EXPECT_EQ(empty["wiz1"].px, full["wiz1"].px);

    // A release newer than this one: its notice (green) under the title.
    r = s.run({"--launcher", "--data", (s.dir / "full").string()},
              env({"ZV_LAUNCHER_SHOT=u", "ZV_UPDATE_FAKE=9.9.9"}));
    ASSERT_EQ(r.code, 0) << r.out;
    Rgb notice;
    ASSERT_TRUE(zv1test::load_rgb(s.dir / "u_wiz1.png", &notice));
    EXPECT_EQ(count_colour(full["wiz1"], 120, 255, 120, 0, 0, 960, 80), 0);
    EXPECT_GT(count_colour(notice, 120, 255, 120, 0, 0, 960, 80), 50);

    // A tag of sixty parts is no version: no notice. The longest tag taken
    // keeps its notice and its Download button inside the launcher's window
    // (760 wide, centred).
    std::string endless = "9";
    for (int i = 1; i < 60; ++i) endless += ".9";
    const std::string longest = "v2147483647.2147483647.214748364";
    ASSERT_EQ(longest.size(), 32u);
    for (const std::string& tag : {endless, longest}) {
        r = s.run({"--launcher", "--data", (s.dir / "full").string()},
                  env({"ZV_LAUNCHER_SHOT=t", "ZV_UPDATE_FAKE=" + tag}));
        ASSERT_EQ(r.code, 0) << r.out;
        Rgb pic;
        ASSERT_TRUE(zv1test::load_rgb(s.dir / "t_wiz1.png", &pic));
        const int inside = count_colour(pic, 120, 255, 120, 100, 0, 860, 120);
        EXPECT_EQ(count_colour(pic, 120, 255, 120, 860, 0, 960, 120), 0) << tag;
        EXPECT_EQ(count_colour(pic, 80, 30, 15, 860, 0, 960, 120), 0) << tag;
        if (tag == endless) {
            EXPECT_EQ(inside, 0);
        } else {
            EXPECT_GT(inside, 50);
            EXPECT_GT(count_colour(pic, 80, 30, 15, 100, 0, 860, 120), 300) << "the Download button";
        }
    }
}

TEST_F(LauncherWindow, AutoplayRunsGamesAndComesBack) {
    Scratch s;
    launcher_fx::write_cart_set(s.dir / "files", ZV_CART_DIR);
    install_from(s.dir / "files", s.dir / "data");
    const std::string data = (s.dir / "data").string();
    auto r = s.run({"--launcher", "--data", data},
                   env({"ZV_LAUNCHER_AUTOPLAY=2", "ZV_GAME_FRAMES=30", "ZV_LAUNCHER_SHOT=a"}));
    ASSERT_EQ(r.code, 0) << r.out;
    size_t games = 0;
    for (size_t at = r.out.find("[disk] "); at != std::string::npos; at = r.out.find("[disk] ", at + 1))
        ++games;
    EXPECT_EQ(games, 2u) << r.out;
    EXPECT_TRUE(fs::exists(s.dir / "data" / "disk" / "zv.ovl")) << "the cartridge wrote its sector";
    std::map<std::string, Rgb> views;
    load_views(s.dir / "a", &views);  // the launcher drew again after the games
    EXPECT_GT(oks(views["archivos"]), 100);

    r = s.run({"--launcher", "--data", data}, env({"ZV_LAUNCHER_AUTOPLAY=0", "ZV_LAUNCHER_SHOT=b"}));
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.out.find("[disk] "), std::string::npos) << "no game runs";
    EXPECT_TRUE(fs::exists(s.dir / "b_acerca.png"));
}

#ifdef ZV_XDOTOOL
// The screen as Xvfb keeps it in its frame-buffer folder (an XWD file:
// big-endian header, then 32-bit pixels, blue first).
bool read_screen(const fs::path& xwd, Rgb* out) {
    const std::vector<uint8_t> d = test_files::read_bytes(xwd);
    if (d.size() < 100) return false;
    auto word = [&](size_t i) {
        return uint32_t(d[4 * i]) << 24 | uint32_t(d[4 * i + 1]) << 16 | uint32_t(d[4 * i + 2]) << 8 |
               d[4 * i + 3];
    };
    const uint32_t header = word(0), w = word(4), h = word(5), bpp = word(11), line = word(12),
                   colours = word(19);
    const size_t start = size_t(header) + size_t(colours) * 12;
    if (bpp != 32 || d.size() < start + size_t(line) * h) return false;
    out->w = int(w);
    out->h = int(h);
    out->px.resize(size_t(w) * h * 3);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t* p = &d[start + size_t(y) * line + size_t(x) * 4];
            uint8_t* o = &out->px[(size_t(y) * w + x) * 3];
            o[0] = p[2];
            o[1] = p[1];
            o[2] = p[0];
        }
    }
    return true;
}

// The output of a command line (no shell quoting needed by the callers).
std::string output_of(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[512];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// A button drawn enabled (plain, hovered or held) at a point of the window.
bool button_enabled(const Rgb& win, int x, int y) {
    const uint8_t* p = win.at(x, y);
    for (const int* c :
         {(const int[3]){80, 30, 15}, (const int[3]){120, 40, 20}, (const int[3]){150, 55, 25}}) {
        if (std::abs(p[0] - c[0]) <= 6 && std::abs(p[1] - c[1]) <= 6 && std::abs(p[2] - c[2]) <= 6)
            return true;
    }
    return false;
}

// zv1 started alone in the background on an empty home folder, with a
// stand-in for the desktop's file dialog (a script that notes its
// arguments and "chooses" the folder of files), driven through xdotool and
// watched through the frame buffer of the suite's display. Every wait ends
// at once when zv1 has ended, and a wait that fails says which one it was,
// with zv1's output.
class Zv1Driver {
  public:
    Zv1Driver(const Scratch& s, const std::string& display, const fs::path& fb) : s_(s), fb_(fb) {
        x_ = "DISPLAY=" + display + " " + ZV_XDOTOOL + " ";
        fs::create_directories(s.dir / "home");
        test_files::write_file(s.dir / "bin" / "zenity",
                               "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$FAKE_ZENITY_LOG\"\nprintf '%s\\n' "
                               "\"$FAKE_ZENITY_PATHS\"\n");
        fs::permissions(s.dir / "bin" / "zenity", fs::perms::owner_all);
    }
    ~Zv1Driver() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    fs::path data() const { return s_.dir / "home" / ".local" / "share" / "ZV1Recomp"; }
    std::string output() const { return test_files::read_text(s_.dir / "zv1.out"); }
    std::string zenity_args() const { return test_files::read_text(s_.dir / "zenity.log"); }

    // Waits up to four minutes for `ready` (a loaded machine imports
    // slowly), checking every 100 ms; false, with a failure naming `what`,
    // when it does not come or zv1 ends first.
    bool wait_for(const char* what, const std::function<bool()>& ready) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(240);
        while (std::chrono::steady_clock::now() < until) {
            if (ready()) return true;
            int status = 0;
            if (pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                ADD_FAILURE() << "zv1 ended (status " << status << ") while waiting for " << what
                              << "; its output:\n"
                              << output();
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ADD_FAILURE() << "waited 240 s in vain for " << what << "; zv1's output:\n" << output();
        return false;
    }

    // Starts zv1 and waits for its window.
    bool start(const std::vector<std::string>& env) {
        std::vector<std::string> args = {"env"};
        args.insert(args.end(), env.begin(), env.end());
        args.push_back("HOME=" + (s_.dir / "home").string());
        args.push_back("PATH=" + (s_.dir / "bin").string() + ":" + std::getenv("PATH"));
        args.push_back("FAKE_ZENITY_LOG=" + (s_.dir / "zenity.log").string());
        args.push_back("FAKE_ZENITY_PATHS=" + (chosen.empty() ? (s_.dir / "files").string() : chosen));
        args.push_back("ZV_UPDATE_FAKE=0.0.1");  // an older release: no notice and no network
        args.push_back(ZV1_PATH);
        const std::string out = (s_.dir / "zv1.out").string();
        pid_ = fork();
        if (pid_ == 0) {
            if (!freopen(out.c_str(), "w", stdout)) _exit(126);
            dup2(1, 2);
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execvp("env", argv.data());
            _exit(127);
        }
        if (pid_ < 0) return false;
        // This zv1's window (by its process id: no other program's, nor a
        // window of an earlier run) and its place, looked up again together
        // on every try: a window found may be gone before its place is read.
        return wait_for("zv1's window and its place", [&] {
            const std::string found = output_of(x_ + "search --all --pid " + std::to_string(pid_) +
                                                " --name 'Zorvath Rampart' 2>/dev/null");
            std::istringstream ids(found);
            for (std::string id; std::getline(ids, id);) {
                const std::string geo = output_of(x_ + "getwindowgeometry --shell " + id + " 2>/dev/null");
                if (std::sscanf(geo.c_str(), "WINDOW=%*d\nX=%d\nY=%d", &wx_, &wy_) == 2) {
                    win_ = id;
                    return true;
                }
            }
            return false;
        });
    }
    // The window's picture, now, into `view`; kept as a PNG under `name`
    // when ZV_LAUNCHER_FLOW_SHOTS names a folder.
    bool look(const char* name = nullptr) {
        Rgb screen;
        if (!read_screen(fb_ / "Xvfb_screen0", &screen) || screen.w < wx_ + 960 || screen.h < wy_ + 720)
            return false;
        view.w = 960;
        view.h = 720;
        view.px.resize(960 * 720 * 3);
        for (int y = 0; y < 720; ++y)
            std::memcpy(&view.px[size_t(y) * 960 * 3], screen.at(wx_, wy_ + y), 960 * 3);
        const char* keep = std::getenv("ZV_LAUNCHER_FLOW_SHOTS");
        if (keep && name) {
            SDL_Surface* su = SDL_CreateRGBSurfaceWithFormatFrom(view.px.data(), 960, 720, 24, 960 * 3,
                                                                 SDL_PIXELFORMAT_RGB24);
            const std::string file =
                std::string(keep) + "/flow_" + std::to_string(++shot_) + "_" + name + ".png";
            if (su) IMG_SavePNG(su, file.c_str());
            SDL_FreeSurface(su);
        }
        return true;
    }
    // Waits until a fresh picture shows a button enabled at (x, y), or not.
    bool wait_button(int x, int y, bool enabled = true) {
        const std::string what = std::string(enabled ? "an enabled" : "a disabled") + " button at " +
                                 std::to_string(x) + ", " + std::to_string(y);
        return wait_for(what.c_str(), [&] { return look() && button_enabled(view, x, y) == enabled; });
    }
    void click(int x, int y) {
        std::system((x_ + "mousemove --window " + win_ + " " + std::to_string(x) + " " + std::to_string(y) +
                     " click 1")
                        .c_str());
    }
    void move(int x, int y) {
        std::system(
            (x_ + "mousemove --window " + win_ + " " + std::to_string(x) + " " + std::to_string(y)).c_str());
    }
    void key(const char* name) { std::system((x_ + "key --window " + win_ + " " + name).c_str()); }
    std::string title() { return output_of(x_ + "getwindowname " + win_); }
    // Ends zv1 as closing its window would (SDL takes a termination signal
    // as its quit event); its exit status, or -1.
    int close() {
        if (pid_ <= 0) return -1;
        kill(pid_, SIGTERM);
        int status = 0;
        const bool reaped = waitpid(pid_, &status, 0) == pid_;
        pid_ = -1;
        return reaped && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    Rgb view;
    std::string chosen;  // what the stand-in dialog chooses, one path a line (default: the folder of files)

  private:
    const Scratch& s_;
    fs::path fb_;
    std::string x_, win_;
    pid_t pid_ = -1;
    int wx_ = 0, wy_ = 0, shot_ = 0;
};

// Window positions of the controls used (960 x 720 window).
constexpr int kNextX = 302, kNextY = 671, kNextProbeX = 260, kNextProbeY = 662, kBackX = 172;
constexpr int kChooseFolderX = 175, kChooseFolderY = 142;
constexpr int kPrepareX = 222, kPrepareY = 142, kPrepareProbeX = 130, kPrepareProbeY = 135;
constexpr int kFilesTabX = 405, kAddFilesX = 291, kAddFilesProbeX = 330, kAddFilesY = 430;
constexpr int kPlayTabX = 136, kPlayTabY = 74, kPlayX = 223, kPlayY = 118, kPlayProbeX = 130,
              kPlayProbeY = 110;

// Through the wizard up to its Prepare button, the folder of files chosen
// on step 2.
void wizard_to_prepare(Zv1Driver& z) {
    ASSERT_TRUE(z.wait_button(kNextProbeX, kNextProbeY));
    z.look("welcome");
    z.click(kNextX, kNextY);
    ASSERT_TRUE(z.wait_button(kNextProbeX, kNextProbeY, false)) << "Next waits for files";
    z.look("your_files");
    z.click(kChooseFolderX, kChooseFolderY);
    ASSERT_TRUE(z.wait_button(kNextProbeX, kNextProbeY));
    z.look("scanned");
    EXPECT_GT(oks(z.view), 100);
    EXPECT_EQ(errors(z.view), 0);
    EXPECT_NE(z.zenity_args().find("--file-selection\n"), std::string::npos) << z.zenity_args();
    EXPECT_NE(z.zenity_args().find("--directory\n"), std::string::npos) << z.zenity_args();
    z.click(kNextX, kNextY);
    ASSERT_TRUE(z.wait_button(kPrepareProbeX, kPrepareProbeY));
    z.look("prepare");
    // The pieces about to be installed are shown as found, not as missing.
    EXPECT_GT(oks(z.view), 100);
    EXPECT_EQ(errors(z.view), 0);
}

bool library_complete(const fs::path& data, Library* lib) {
    std::string err;
    return load_library(data, lib, &err) && lib->complete();
}

// A new user's first run: the wizard imports the files into the data folder
// under the home folder, the launcher opens on its Controls tab, PLAY runs
// the game in the same window (its title then counts frames) and Esc comes
// back to the launcher.
TEST_F(LauncherWindow, FirstRunWizardImportsAndPlays) {
    Scratch s;
    launcher_fx::write_cart_set(s.dir / "files", ZV_CART_DIR);
    Zv1Driver z(s, xvfb_.name(), fbdir_);
    ASSERT_TRUE(z.start(env()));
    wizard_to_prepare(z);
    z.click(kPrepareX, kPrepareY);
    Library lib;
    ASSERT_TRUE(z.wait_for("a complete library", [&] { return library_complete(z.data(), &lib); }));
    EXPECT_EQ(lib.program.revision, "L1.5d");
    EXPECT_TRUE(fs::exists(z.data() / "config" / "game.ini"));
    ASSERT_TRUE(z.wait_for("the tabs", [&] { return z.look() && errors(z.view) == 0 && oks(z.view) == 0; }));
    z.look("controls");

    z.click(kPlayTabX, kPlayTabY);
    ASSERT_TRUE(z.wait_button(kPlayProbeX, kPlayProbeY));
    z.look("play_tab");
    z.click(kPlayX, kPlayY);
    ASSERT_TRUE(z.wait_for("the game's title", [&] { return z.title().find("fps") != std::string::npos; }))
        << z.title();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    z.look("game");
    z.key("Escape");
    ASSERT_TRUE(z.wait_for("the launcher's title", [&] { return z.title() == "Zorvath Rampart (recomp)"; }))
        << z.title();
    ASSERT_TRUE(z.wait_button(kPlayProbeX, kPlayProbeY));
    z.look("back");
    EXPECT_TRUE(fs::exists(z.data() / "disk" / "zv.ovl")) << "the game ran its disk write";
    EXPECT_EQ(z.close(), 0) << z.output();
}

// An install that failed (a file stands where the disk folder must go)
// shows why and offers Prepare again; Back clears the reason; once the
// cause is gone the same wizard installs.
TEST_F(LauncherWindow, AFailedInstallCanBeTriedAgain) {
    Scratch s;
    launcher_fx::write_cart_set(s.dir / "files", ZV_CART_DIR);
    Zv1Driver z(s, xvfb_.name(), fbdir_);
    test_files::write_file(z.data() / "disk", std::string("in the way"));
    ASSERT_TRUE(z.start(env()));
    wizard_to_prepare(z);
    z.click(kPrepareX, kPrepareY);
    ASSERT_TRUE(z.wait_for("the failure shown", [&] { return z.look() && errors(z.view) > 100; }));
    ASSERT_TRUE(z.wait_button(kPrepareProbeX, kPrepareProbeY)) << "Prepare is offered again";
    z.look("failed");
    z.click(kBackX, kNextY);
    ASSERT_TRUE(z.wait_button(kNextProbeX, kNextProbeY));
    z.click(kNextX, kNextY);
    ASSERT_TRUE(z.wait_button(kPrepareProbeX, kPrepareProbeY));
    ASSERT_TRUE(z.wait_for("the reason cleared by Back", [&] { return z.look() && errors(z.view) == 0; }));
    fs::remove(z.data() / "disk");
    z.click(kPrepareX, kPrepareY);
    Library lib;
    ASSERT_TRUE(z.wait_for("a complete library", [&] { return library_complete(z.data(), &lib); }));
    EXPECT_EQ(z.close(), 0) << z.output();
}

// On the Files tab, files offered that cannot be used are listed with
// their reasons (help-grey lines under the buttons).
TEST_F(LauncherWindow, FilesTabListsFilesNotUsed) {
    Scratch s;
    launcher_fx::write_rom_set(s.dir / "files");
    launcher_fx::write_raw_disk(s.dir / "files" / "zv.img");
    Zv1Driver z(s, xvfb_.name(), fbdir_);
    install_from(s.dir / "files", z.data());
    test_files::write_file(s.dir / "bad" / "ZORVA.ZIP", std::string("PK\x03\x04 cut short"));
    test_files::write_file(s.dir / "bad" / "zorva.chd", std::string("just some text\n"));
    z.chosen = (s.dir / "bad" / "ZORVA.ZIP").string() + "\n" + (s.dir / "bad" / "zorva.chd").string();
    ASSERT_TRUE(z.start(env()));
    ASSERT_TRUE(z.wait_button(kPlayProbeX, kPlayProbeY));
    z.click(kFilesTabX, kPlayTabY);
    // The buttons' row: the data folder's path above them takes as many
    // lines as the temporary folder's name makes it long.
    int row = -1;
    ASSERT_TRUE(z.wait_for("an enabled Add files button", [&] {
        if (!z.look()) return false;
        int top = -1, bottom = -1;
        for (int y = kAddFilesY - 40; y <= kAddFilesY + 80; ++y) {
            if (!button_enabled(z.view, kAddFilesProbeX, y)) continue;
            if (top < 0) top = y;
            bottom = y;
        }
        row = (top + bottom) / 2;
        return top >= 0;
    }));
    z.look("files_tab");
    auto reasons = [&] { return count_colour(z.view, 150, 150, 150, 110, row + 14, 850, row + 80); };
    EXPECT_LT(reasons(), 20);
    z.click(kAddFilesX, row);
    EXPECT_TRUE(z.wait_for("the reasons listed", [&] { return z.look() && reasons() > 300; }));
    z.look("files_not_used");
    EXPECT_EQ(z.close(), 0) << z.output();
}

// Closing the launcher while an install runs waits for the install: the
// library is complete afterwards and the program ends normally.
TEST_F(LauncherWindow, ClosingDuringAnInstallFinishesIt) {
    Scratch s;
    launcher_fx::write_cart_set(s.dir / "files", ZV_CART_DIR);
    Zv1Driver z(s, xvfb_.name(), fbdir_);
    ASSERT_TRUE(z.start(env()));
    wizard_to_prepare(z);
    z.click(kPrepareX, kPrepareY);
    // The install has begun once it has made the data folder's disk folder.
    ASSERT_TRUE(z.wait_for("the disk folder", [&] { return fs::exists(z.data() / "disk"); }));
    EXPECT_EQ(z.close(), 0) << z.output();
    Library lib;
    EXPECT_TRUE(library_complete(z.data(), &lib));
    EXPECT_FALSE(fs::exists(z.data() / "disk" / "zv.raw.tmp"));
    EXPECT_EQ(fs::file_size(z.data() / "disk" / "zv.raw"), kDiskBytes);
}
// One click on a tab, as a person makes it (the pointer comes to rest on
// the tab, then one press and one release), switches the page, for every
// tab in turn. Each page is told by the launcher's own picture of it.
TEST_F(LauncherWindow, OneClickSwitchesEveryTab) {
    Scratch s;
    launcher_fx::write_rom_set(s.dir / "files");
    launcher_fx::write_raw_disk(s.dir / "files" / "zv.img");
    Zv1Driver z(s, xvfb_.name(), fbdir_);
    install_from(s.dir / "files", z.data());
    auto r = s.run({"--launcher", "--data", z.data().string()},
                   env({"ZV_LAUNCHER_SHOT=p", "ZV_UPDATE_FAKE=0.0.1"}));
    ASSERT_EQ(r.code, 0) << r.out;
    const char* const kPages[5] = {"jugar", "controles", "video", "archivos", "acerca"};
    std::vector<Rgb> pages(5);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(zv1test::load_rgb(s.dir / ("p_" + std::string(kPages[i]) + ".png"), &pages[i]))
            << kPages[i];
    // The page whose picture the window shows under the tabs, or -1. A real
    // match: the nearest page differs from the window in under a tenth of
    // the area looked at (the live Controls page differs from its shot in
    // about 4 %), and every other page in over four times as many pixels
    // (pages differ from each other in over a quarter; a blank or
    // half-drawn window is near none of them).
    auto shown = [&] {
        long diff[5] = {};
        int best = 0;
        for (int i = 0; i < 5; ++i) {
            for (int y = 100; y < 700; ++y) {
                for (int x = 100; x < 860; ++x)
                    diff[i] += std::memcmp(z.view.at(x, y), pages[i].at(x, y), 3) != 0;
            }
            if (diff[i] < diff[best]) best = i;
        }
        if (diff[best] * 10 >= 600L * 760) return -1;
        for (int i = 0; i < 5; ++i)
            if (i != best && diff[i] <= 4 * diff[best]) return -1;
        return best;
    };
    ASSERT_TRUE(z.start(env()));
    // The first frame drawn: the Play page's button, then the whole page.
    ASSERT_TRUE(z.wait_button(kPlayProbeX, kPlayProbeY));
    ASSERT_TRUE(z.wait_for("the Play page", [&] { return z.look() && shown() == 0; }));
    const int kTabX[5] = {kPlayTabX, 200, 310, kFilesTabX, 463};
    for (int tab : {1, 2, 3, 4, 0}) {
        z.move(kTabX[tab], kPlayTabY);
        z.click(kTabX[tab], kPlayTabY);
        const std::string what = std::string("the page ") + kPages[tab];
        EXPECT_TRUE(z.wait_for(what.c_str(), [&] { return z.look() && shown() == tab; }));
    }
    EXPECT_EQ(z.close(), 0) << z.output();
}
// The driver does not sit out its four minutes when zv1 is gone: a zv1
// that ends at its start (no such video driver) fails the wait at once,
// naming the wait and showing zv1's own words.
TEST_F(LauncherWindow, DriverFailsAtOnceWhenZv1Ends) {
    Scratch s;
    Zv1Driver z(s, xvfb_.name(), fbdir_);
    ::testing::TestPartResultArray failures;
    bool started = true;
    const auto t0 = std::chrono::steady_clock::now();
    {
        ::testing::ScopedFakeTestPartResultReporter catcher(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        started = z.start(env({"SDL_VIDEODRIVER=none-such"}));
    }
    EXPECT_FALSE(started);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(200)) << "not the 240 s time-out";
    ASSERT_EQ(failures.size(), 1);
    const std::string said = failures.GetTestPartResult(0).message();
    EXPECT_NE(said.find("zv1 ended (status "), std::string::npos) << said;
    EXPECT_NE(said.find("while waiting for zv1's window and its place"), std::string::npos) << said;
    EXPECT_NE(said.find("none-such"), std::string::npos) << "zv1's output: " << said;
}
#endif  // ZV_XDOTOOL

}  // namespace
