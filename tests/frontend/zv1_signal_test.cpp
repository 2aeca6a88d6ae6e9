// SIGTERM and SIGINT end a headless run like a quit: the run shuts down
// normally, so its WAV file gets its header (read back with Python's wave
// module) and the exit code is 0; signals after the first wait for the
// last writes. A windowed run is covered with the window tests.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/cartridge/rom/cart_shared.h"
#include "tests/frontend/zv1_child.h"

using namespace zv1test;

TEST(Zv1Signal, HeadlessRunEndsLikeAQuitAndKeepsItsWav) {
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        Scratch s(std::to_string(sig));
        // No --frames: a signal is the only way this run ends.
        expect_signal_ends_run(s.dir, {"--config", s.cart_ini().string(), "--headless"}, sig);
    }
}

namespace {

// Times `line` stands in the child's output.
int count_lines(const std::string& out, const std::string& line) {
    int n = 0;
    for (size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1)) ++n;
    return n;
}

}  // namespace

// Signals after the first one do not cut the shut-down short: the run still
// writes the disk's last writes and the WAV header. The overlay file lies
// behind a link in a folder where its temporary file is a pipe, so the
// cartridge's write waits in the pipe's open until the test reads, and the
// run's final flush waits for it: the further signals certainly come while
// the last writes are outstanding. A write into a pipe cannot be synced and
// fails; the final flush then writes the file itself. A third signal ends
// the process at once, and the old file stays as it was.
TEST(Zv1Signal, FurtherSignalsWaitForTheLastDiskWrites) {
    const std::string asked = "[zv1] parada pedida: se guardan los archivos y se sale\n";
    const std::string again =
        "[zv1] ya se est\xc3\xa1 saliendo: se esperan las \xc3\xbaltimas escrituras (otra se\xc3\xb1"
        "al sale sin esperar)\n";
    const std::string empty_overlay = "ZV1OVL01";
    std::string saved = empty_overlay + std::string("\x0a\0\0\0", 4);
    for (uint32_t i = 0; i < 256; i++) {
        saved.push_back(char(uint8_t(cart_write_word(i))));
        saved.push_back(char(uint8_t(cart_write_word(i) >> 8)));
    }
    const struct {
        std::vector<int> signals;
        int code;  // -1: ended by the signal
    } cases[] = {
        {{SIGINT, SIGINT}, 0},
        {{SIGTERM, SIGINT}, 0},
        {{SIGINT, SIGTERM, SIGINT}, -1},
    };
    int tag = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signals.size());
        Scratch s(std::to_string(++tag));
        fs::path real = s.dir / "elsewhere" / "real.ovl", pipe = s.dir / "elsewhere" / "real.ovl.tmp";
        fs::create_directories(s.dir / "saves");
        fs::create_directories(real.parent_path());
        std::ofstream(real, std::ios::binary) << empty_overlay;
        fs::create_symlink(real, s.dir / "saves" / "zv1_disk.ovl");
        ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
        Zv1Child child(s.dir, {"--config", s.cart_ini().string(), "--headless", "--wav", "out.wav"});
        ASSERT_TRUE(child.started());
        ASSERT_TRUE(child.wait_for([&] { return size_now(s.dir / "out.wav") > 44 + 6250; }, 60))
            << child.output();
        for (size_t i = 0; i < c.signals.size(); ++i) {
            child.signal(c.signals[i]);
            if (i >= 2) break;
            // Seen before the next one goes: two signals never merge into one.
            const std::string& line = i == 0 ? asked : again;
            ASSERT_TRUE(child.wait_for([&] { return count_lines(child.output(), line) == 1; }, 60))
                << child.output();
        }
        int reader = c.code == 0 ? ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK) : -1;
        EXPECT_EQ(child.wait_exit(60), c.code) << child.output();
        if (reader >= 0) ::close(reader);
        ASSERT_TRUE(fs::is_regular_file(real));
        EXPECT_EQ(read_text(real), c.code == 0 ? saved : empty_overlay);
        if (c.code != 0) continue;
        EXPECT_FALSE(fs::exists(pipe));
        std::istringstream in(wave_summary(s.dir / "out.wav"));
        int channels = 0, rate = 0;
        long long frames = -1;
        in >> channels >> rate >> frames;
        EXPECT_EQ(uint64_t(frames) * 2 + 44, fs::file_size(s.dir / "out.wav"))
            << "the header counts every sample";
    }
}
