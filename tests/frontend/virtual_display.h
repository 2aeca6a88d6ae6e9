// A virtual X display of the test's own (Xvfb picks a free display number),
// started once per test suite and stopped after it.
#pragma once

#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace zv1test {

class VirtualDisplay {
  public:
    // ":N", or "" when Xvfb is missing or did not start.
    const std::string& name() const { return name_; }

    // `fbdir`, when given, is where Xvfb keeps the screen as an XWD file
    // ("Xvfb_screen0") that the test can read.
    void start(const std::string& fbdir = "") {
#ifdef ZV_XVFB
        if (pid_ > 0) return;
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlives a test that crashed
            int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 1);
            dup2(devnull, 2);
            std::string fd = std::to_string(fds[1]);
            if (fbdir.empty())
                execl(ZV_XVFB, "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
                      "tcp", static_cast<char*>(nullptr));
            else
                execl(ZV_XVFB, "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
                      "tcp", "-fbdir", fbdir.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string num;
        pollfd p{fds[0], POLLIN, 0};
        char c;
        while (poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') num += c;
        close(fds[0]);
        if (!num.empty()) name_ = ":" + num;
#endif
    }
    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
        name_.clear();
    }

  private:
    pid_t pid_ = -1;
    std::string name_;
};

// Test suites whose tests need the display: it starts before the suite and
// stops after it; tests skip when Xvfb is missing, and otherwise point
// this process's SDL at it (X11, software renderer).
class XvfbTest : public ::testing::Test {
  protected:
    static VirtualDisplay& xvfb() {
        static VirtualDisplay display;
        return display;
    }
    static void SetUpTestSuite() { xvfb().start(); }
    static void TearDownTestSuite() { xvfb().stop(); }
    // SDL subsystems on the display; a connection the busy server refused
    // is tried again a few times.
    static bool init_sdl(Uint32 flags) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (SDL_InitSubSystem(flags) == 0) return true;
            SDL_Delay(200);
        }
        return false;
    }
    void SetUp() override {
        if (xvfb().name().empty()) GTEST_SKIP() << "no virtual display (Xvfb missing)";
        setenv("DISPLAY", xvfb().name().c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("SDL_RENDER_DRIVER", "software", 1);
    }
};

}  // namespace zv1test
