// Opening an address with the desktop's program: the program gets the
// address as it is, and a desktop without one is told apart.
#include "launcher/open_address.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include "gamedata/write_signals.h"
#include "tests/common/test_files.h"

namespace fs = std::filesystem;

namespace {

class OpenAddress : public test_files::TempDir {
  protected:
    void SetUp() override {
        TempDir::SetUp();
        if (const char* p = std::getenv("PATH")) old_path = p;
    }
    void TearDown() override {
        if (old_path)
            setenv("PATH", old_path->c_str(), 1);
        else
            unsetenv("PATH");
        TempDir::TearDown();
    }
    std::optional<std::string> old_path;
};

TEST_F(OpenAddress, NeedsTheDesktopsOpener) {
    fs::create_directories(dir / "empty");
    setenv("PATH", (dir / "empty").c_str(), 1);
    EXPECT_FALSE(open_address("https://example.org/"));

    // A stand-in opener that notes its arguments, one a line, and then the
    // signals it ignores, as the kernel tells them (a mask in hexadecimal).
    const fs::path bin = dir / "bin", said = dir / "said";
    ASSERT_TRUE(test_files::write_file(
        bin / "xdg-open", "#!/bin/sh\n{ printf '%s\\n' \"$@\"; grep SigIgn /proc/$$/status; } > \"" +
                              said.string() + ".tmp\"\nmv \"" + said.string() + ".tmp\" \"" + said.string() +
                              "\"\n"));
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
    const std::string address = "/a folder/with 'quotes' & $signs";
    // zv1 ignores the write signals; the opener starts with their defaults.
    struct sigaction old_pipe {
    }, old_xfsz{};
    sigaction(SIGPIPE, nullptr, &old_pipe);
    sigaction(SIGXFSZ, nullptr, &old_xfsz);
    ignore_write_signals();
    EXPECT_TRUE(open_address(address));
    sigaction(SIGPIPE, &old_pipe, nullptr);
    sigaction(SIGXFSZ, &old_xfsz, nullptr);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(said) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::string text = test_files::read_text(said);
    ASSERT_EQ(text.substr(0, address.size() + 1), address + "\n");
    const size_t mask_at = text.find("SigIgn:");
    ASSERT_NE(mask_at, std::string::npos) << text;
    const unsigned long long ignored = std::strtoull(text.c_str() + mask_at + 7, nullptr, 16);
    EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << text;
    EXPECT_EQ(ignored & (1ull << (SIGXFSZ - 1)), 0u) << text;
}

}  // namespace
