// SIGTERM, SIGINT and SIGHUP (the terminal closed) end a headless run like
// a quit: the run shuts down normally, so its WAV file gets its header
// (read back with Python's wave module), its recording ends on a whole
// record, and the exit code is 0; signals after the first wait for the
// last writes. A windowed run is covered with the window tests.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include "tests/cartridge/rom/cart_shared.h"
#include "tests/frontend/zv1_child.h"

using namespace zv1test;

TEST(Zv1Signal, HeadlessRunEndsLikeAQuitAndKeepsItsWav) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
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
// writes its last files (the recording's last records, the WAV header). The
// recording goes into a pipe that the test holds open without reading it:
// once the pipe is full the run waits in its next write, and it cannot end
// without writing to the pipe again (its last records are still buffered),
// so the further signals certainly come while the last writes are
// outstanding. Reading the pipe then lets the run end normally, with whole
// records. A third signal ends the process at once: nothing more comes.
TEST(Zv1Signal, FurtherSignalsWaitForTheLastWrites) {
    const std::string asked = "[zv1] parada pedida: se guardan los archivos y se sale\n";
    const std::string again =
        "[zv1] ya se est\xc3\xa1 saliendo: se esperan las \xc3\xbaltimas escrituras (otra se\xc3\xb1"
        "al sale sin esperar)\n";
    const struct {
        std::vector<int> signals;
        int code;  // -1: ended by the signal
    } cases[] = {
        {{SIGINT, SIGINT}, 0},
        {{SIGTERM, SIGINT}, 0},
        {{SIGHUP, SIGHUP}, 0},
        {{SIGINT, SIGTERM, SIGINT}, -1},
    };
    int tag = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signals.size());
        Scratch s(std::to_string(++tag));
        const fs::path pipe = s.dir / "rec.pipe";
        ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
        const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        const int capacity = fcntl(reader, F_GETPIPE_SZ);
        ASSERT_GT(capacity, 0);
        Zv1Child child(s.dir, {"--config", s.cart_ini().string(), "--headless", "--wav", "out.wav",
                               "--record", "rec.pipe"});
        ASSERT_TRUE(child.started());
        auto queued = [&] {
            int n = 0;
            return ioctl(reader, FIONREAD, &n) == 0 ? n : 0;
        };
        // Full: the recording is written in blocks of 4,096 bytes.
        ASSERT_TRUE(child.wait_for([&] { return queued() + 4096 > capacity; }, 60)) << child.output();
        for (size_t i = 0; i < c.signals.size(); ++i) {
            child.signal(c.signals[i]);
            if (i >= 2) break;
            // Seen before the next one goes: two signals never merge into one.
            const std::string& line = i == 0 ? asked : again;
            ASSERT_TRUE(child.wait_for([&] { return count_lines(child.output(), line) == 1; }, 60))
                << child.output();
        }
        std::string recorded;
        auto drain = [&] {
            char buf[65536];
            ssize_t n;
            while ((n = ::read(reader, buf, sizeof buf)) > 0) recorded.append(buf, size_t(n));
        };
        if (c.code == 0)
            child.wait_for(
                [&] {
                    drain();
                    return false;
                },
                60);
        EXPECT_EQ(child.wait_exit(60), c.code) << child.output();
        drain();
        ::close(reader);
        ASSERT_GT(recorded.size(), 8u);
        const bool whole_records = (recorded.size() - 8) % 24 == 0;
        if (c.code != 0) {
            EXPECT_EQ(recorded.size(), size_t(capacity)) << "nothing came after the pipe was full";
            continue;
        }
        EXPECT_TRUE(whole_records) << recorded.size();
        EXPECT_GT(recorded.size(), size_t(capacity));
        std::istringstream in(wave_summary(s.dir / "out.wav"));
        int channels = 0, rate = 0;
        long long frames = -1;
        in >> channels >> rate >> frames;
        EXPECT_EQ(uint64_t(frames) * 2 + 44, fs::file_size(s.dir / "out.wav"))
            << "the header counts every sample";
    }
}

// An output that is a pipe nobody reads never holds the start-up up: it is
// refused at once, before the first frame, told as not created, and the
// run plays its frames and fails at its end (no signal needed).
TEST(Zv1Signal, PipeAsAnOutputIsRefusedAtOnce) {
    for (const char* option : {"--wav", "--record"}) {
        SCOPED_TRACE(option);
        Scratch s(option);
        ASSERT_EQ(mkfifo((s.dir / "out.pipe").c_str(), 0600), 0);
        Zv1Child child(
            s.dir, {"--config", s.cart_ini().string(), "--headless", "--frames", "5", option, "out.pipe"});
        ASSERT_TRUE(child.started());
        EXPECT_EQ(child.wait_exit(60), 1) << child.output();
        EXPECT_NE(child.output().find(" no se pudo crear out.pipe: "), std::string::npos) << child.output();
        EXPECT_TRUE(fs::is_fifo(s.dir / "out.pipe"));
    }
}
