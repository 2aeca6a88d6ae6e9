// An online match whose peer leaves, seen from a windowed zv1 on a virtual
// X display: the end is told in the game's own window (no second process,
// as a message box of SDL's can be on X11) until the player dismisses it;
// a click does, and so does one SIGTERM while it is shown, which ends the
// program at once with nothing of it left running. Either way the exit
// code is that of a match that lost its peer. The player who leaves with
// Esc is told nothing and exits 0.
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include "tests/frontend/virtual_display.h"
#include "tests/frontend/zv1_child.h"

using namespace zv1test;

namespace {

// The processes whose parent is `pid`.
std::vector<pid_t> children_of(pid_t pid) {
    std::vector<pid_t> out;
    DIR* d = opendir("/proc");
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        const pid_t p = pid_t(std::atoi(e->d_name));
        if (p <= 0) continue;
        std::ifstream f("/proc/" + std::string(e->d_name) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        // pid (comm) state ppid ...: the name may hold spaces and brackets.
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == pid)
            out.push_back(p);
    }
    closedir(d);
    return out;
}

bool alive(pid_t p) {
    return kill(p, 0) == 0;
}

// The UDP port a host's status line names ("" until it is there whole).
std::string host_port(const std::string& out) {
    const std::string tag = "puerto UDP ";
    const size_t at = out.find(tag);
    if (at == std::string::npos) return "";
    size_t end = at + tag.size();
    while (end < out.size() && out[end] >= '0' && out[end] <= '9') ++end;
    // Whole once the "..." after it is there.
    if (end == at + tag.size() || end >= out.size() || out[end] != '.') return "";
    return out.substr(at + tag.size(), end - at - tag.size());
}

enum class XInput { click, escape };

// A click of the first button, or a press of Esc, in the middle of the
// screen of `display` (where zv1 centres its window), through the XTest
// extension (loaded here: the tests link no X library). False when it
// could not be sent.
bool input_at_screen_centre(const std::string& display, XInput what) {
    void* x11 = dlopen("libX11.so.6", RTLD_NOW);
    void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
    bool sent = false;
    if (x11 && xtst) {
        auto open = reinterpret_cast<void* (*)(const char*)>(dlsym(x11, "XOpenDisplay"));
        auto close = reinterpret_cast<int (*)(void*)>(dlsym(x11, "XCloseDisplay"));
        auto sync = reinterpret_cast<int (*)(void*, int)>(dlsym(x11, "XSync"));
        auto width = reinterpret_cast<int (*)(void*, int)>(dlsym(x11, "XDisplayWidth"));
        auto height = reinterpret_cast<int (*)(void*, int)>(dlsym(x11, "XDisplayHeight"));
        auto motion = reinterpret_cast<int (*)(void*, int, int, int, unsigned long)>(
            dlsym(xtst, "XTestFakeMotionEvent"));
        auto button = reinterpret_cast<int (*)(void*, unsigned, int, unsigned long)>(
            dlsym(xtst, "XTestFakeButtonEvent"));
        auto key =
            reinterpret_cast<int (*)(void*, unsigned, int, unsigned long)>(dlsym(xtst, "XTestFakeKeyEvent"));
        auto keycode =
            reinterpret_cast<unsigned char (*)(void*, unsigned long)>(dlsym(x11, "XKeysymToKeycode"));
        if (open && close && sync && width && height && motion && button && key && keycode) {
            if (void* d = open(display.c_str())) {
                const unsigned esc = keycode(d, 0xFF1B);  // XK_Escape
                sent = motion(d, 0, width(d, 0) / 2, height(d, 0) / 2, 0) &&
                       (what == XInput::click ? button(d, 1, 1, 0) && button(d, 1, 0, 0)
                                              : esc != 0 && key(d, esc, 1, 0) && key(d, esc, 0, 0));
                sync(d, 0);
                close(d);
            }
        }
    }
    if (xtst) dlclose(xtst);
    if (x11) dlclose(x11);
    return sent;
}

class Zv1NetWindow : public XvfbTest {};

}  // namespace

TEST_F(Zv1NetWindow, PeerLeftIsToldInTheWindowUntilAClickOrOneSignal) {
    for (const bool click : {false, true}) {
        SCOPED_TRACE(click ? "dismissed by a click" : "ended by SIGTERM");
        Scratch s(click ? "click" : "signal");
        const fs::path ini =
            s.cart_ini("[video]\nscale = 1\nvsync = 0\npace = 0\n[audio]\nenabled = 0\n[net]\nport = 0\n");
        fs::create_directories(s.dir / "host");
        fs::create_directories(s.dir / "guest");
        // The host plays to frame 200 and leaves; the guest has no limit.
        Zv1Child host(s.dir / "host", {"--config", ini.string(), "--headless", "--host", "--frames", "200"});
        ASSERT_TRUE(host.started());
        std::string port;
        ASSERT_TRUE(host.wait_for([&] { return !(port = host_port(host.output())).empty(); }, 60))
            << host.output();
        Zv1Child guest(s.dir / "guest", {"--config", ini.string(), "--join", "127.0.0.1:" + port},
                       {"DISPLAY=" + xvfb().name(), "SDL_VIDEODRIVER=x11", "SDL_RENDER_DRIVER=software",
                        "SDL_AUDIODRIVER=dummy"});
        ASSERT_TRUE(guest.started());
        EXPECT_EQ(host.wait_exit(120), 0) << host.output();

        const std::string shown = "[net] la ventana muestra el final de la partida";
        ASSERT_TRUE(guest.wait_for([&] { return guest.output().find(shown) != std::string::npos; }, 120))
            << guest.output();
        const std::string text = guest.output();
        EXPECT_NE(text.find("[net] el rival salió\n"), std::string::npos) << text;
        // The notice waits for the player: nothing else was started for it.
        const std::vector<pid_t> helpers = children_of(guest.pid());
        EXPECT_TRUE(helpers.empty()) << helpers.size() << " processes started by zv1 for the notice";

        ASSERT_TRUE(alive(guest.pid())) << "the notice waits for the player\n" << guest.output();

        const auto t0 = std::chrono::steady_clock::now();
        if (click)
            ASSERT_TRUE(input_at_screen_centre(xvfb().name(), XInput::click));
        else
            guest.signal(SIGTERM);
        const int code = guest.wait_exit(30);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // The match lost its peer: exit code 1, its reason told, no "Error:".
        EXPECT_EQ(code, 1) << guest.output();
        const bool signalled = guest.output().find("[zv1] parada pedida") != std::string::npos;
        EXPECT_EQ(signalled, !click) << "ended by what the test did, not by itself\n" << guest.output();
        if (!click) {
            EXPECT_LT(seconds, 1.0) << "one SIGTERM while the notice is up ends the program at once";
            std::printf("[zv1 test] ended %.3f s after SIGTERM\n", seconds);
        }
        EXPECT_EQ(guest.output().find("Error:"), std::string::npos) << guest.output();
        for (pid_t p : helpers) EXPECT_FALSE(alive(p)) << "process " << p << " was left behind";
    }
}

// Esc in the host's window during the match: the player's own end, exit 0
// and nothing to tell; the guest, whose peer left, exits 1.
TEST_F(Zv1NetWindow, EscOnTheHostEndsBothSides) {
    Scratch s;
    const fs::path ini =
        s.cart_ini("[video]\nscale = 1\nvsync = 0\npace = 0\n[audio]\nenabled = 0\n[net]\nport = 0\n");
    fs::create_directories(s.dir / "host");
    fs::create_directories(s.dir / "guest");
    Zv1Child host(s.dir / "host", {"--config", ini.string(), "--host"},
                  {"DISPLAY=" + xvfb().name(), "SDL_VIDEODRIVER=x11", "SDL_RENDER_DRIVER=software",
                   "SDL_AUDIODRIVER=dummy"});
    ASSERT_TRUE(host.started());
    std::string port;
    ASSERT_TRUE(host.wait_for([&] { return !(port = host_port(host.output())).empty(); }, 60))
        << host.output();
    Zv1Child guest(s.dir / "guest", {"--config", ini.string(), "--headless", "--join", "127.0.0.1:" + port});
    ASSERT_TRUE(guest.started());
    ASSERT_TRUE(host.wait_for(
        [&] { return host.output().find("hash confirmado frame 600") != std::string::npos; }, 120))
        << host.output();
    ASSERT_TRUE(input_at_screen_centre(xvfb().name(), XInput::escape));
    EXPECT_EQ(host.wait_exit(60), 0) << host.output();
    EXPECT_EQ(host.output().find("la ventana muestra"), std::string::npos) << host.output();
    EXPECT_EQ(guest.wait_exit(60), 1) << guest.output();
    EXPECT_NE(guest.output().find("[net] el rival salió\n"), std::string::npos) << guest.output();
    EXPECT_EQ(guest.output().find("Error:"), std::string::npos) << guest.output();
}
