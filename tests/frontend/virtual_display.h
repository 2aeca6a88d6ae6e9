// A virtual X display of the test's own (on a free display number that
// scripts/virtual_display.py picks), started once per test suite and
// stopped after it, the way that script starts one.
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

#include "tests/common/env_guard.h"

namespace zv1test {

class VirtualDisplay {
  public:
    // ":N", or "" when Xvfb is missing or did not start.
    const std::string& name() const { return name_; }
    // Why the display did not come up ("" when it did or was never asked for).
    const std::string& error() const { return error_; }
    // Whether this build found Xvfb: without it, windowed tests skip; with
    // it, a display that does not come up is a failure.
    static constexpr bool installed() {
#ifdef ZV_XVFB
        return true;
#else
        return false;
#endif
    }

    // `fbdir`, when given, is where Xvfb keeps the screen as an XWD file
    // ("Xvfb_screen0") that the test can read. A loaded machine can take
    // long to start a server: each attempt waits up to a minute, and a
    // server that did not answer, or ended without a display, is stopped
    // and started again (on another number).
    void start(const std::string& fbdir = "") {
        if (!installed() || pid_ > 0) return;
        for (int attempt = 0; attempt < 5 && name_.empty(); ++attempt) {
            if (attempt > 0) stop();
            launch(fbdir, 60000);
        }
    }
    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
        name_.clear();
    }
    // For a test's SetUp: skips when Xvfb is missing, fails with the
    // reason when it is installed but gave no display.
    void require() const {
        if (!installed()) GTEST_SKIP() << "no virtual display (Xvfb missing)";
        if (name_.empty()) GTEST_FAIL() << "Xvfb is installed but gave no display: " << error_;
    }

  private:
    void launch(const std::string& fbdir, int wait_ms) {
#ifdef ZV_XVFB
        int fds[2];
        if (pipe(fds) != 0) {
            error_ = "no pipe for -displayfd";
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlives a test that crashed
            int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 1);
            dup2(devnull, 2);
            // The project's one way of starting Xvfb, which becomes the
            // server in this same process.
            std::string fd = std::to_string(fds[1]);
            if (fbdir.empty())
                execl(ZV_PYTHON3, "python3", ZV_VIRTUAL_DISPLAY, "--displayfd", fd.c_str(), "--xvfb", ZV_XVFB,
                      static_cast<char*>(nullptr));
            else
                execl(ZV_PYTHON3, "python3", ZV_VIRTUAL_DISPLAY, "--displayfd", fd.c_str(), "--xvfb", ZV_XVFB,
                      "--fbdir", fbdir.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        if (pid_ < 0) {
            close(fds[0]);
            error_ = "fork failed";
            return;
        }
        std::string num;
        pollfd p{fds[0], POLLIN, 0};
        char c;
        int got = 0;
        while ((got = poll(&p, 1, wait_ms)) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') num += c;
        close(fds[0]);
        if (!num.empty() && c == '\n') {
            name_ = ":" + num;
            error_.clear();
            return;
        }
        int st = 0;
        if (waitpid(pid_, &st, WNOHANG) == pid_) {
            pid_ = -1;
            error_ = std::string(ZV_XVFB) + " ended before it gave a display number (status " +
                     std::to_string(st) + ")";
        } else {
            error_ = std::string(ZV_XVFB) +
                     (got == 0 ? " gave no display number within " + std::to_string(wait_ms / 1000) + " s"
                               : " closed -displayfd without a display number");
        }
#else
        (void)fbdir;
        (void)wait_ms;
#endif
    }

    pid_t pid_ = -1;
    std::string name_;
    std::string error_;
};

// Test suites whose tests need the display: it starts before the suite and
// stops after it; tests skip when Xvfb is missing, fail when it is
// installed but gave no display, and otherwise point this process's SDL at
// it (X11, software renderer) for the length of the test.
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
        xvfb().require();
        if (IsSkipped() || HasFatalFailure()) return;
        env_.set("DISPLAY", xvfb().name().c_str());
        env_.set("SDL_VIDEODRIVER", "x11");
        env_.set("SDL_RENDER_DRIVER", "software");
    }

  private:
    // Put back when the test's fixture ends, after its own TearDown.
    test_files::EnvGuard env_;
};

}  // namespace zv1test
