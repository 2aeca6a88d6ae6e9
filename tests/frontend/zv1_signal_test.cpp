// SIGTERM and SIGINT end a headless run like a quit: the run shuts down
// normally, so its WAV file gets its header (read back with Python's wave
// module) and the exit code is 0. A windowed run is covered with the
// window tests.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/frontend/zv1_child.h"

using namespace zv1test;

TEST(Zv1Signal, HeadlessRunEndsLikeAQuitAndKeepsItsWav) {
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        Scratch s(std::to_string(sig));
        fs::path ini = s.cart_ini();
        fs::path wav = s.dir / "out.wav";
        // No --frames: a signal is the only way this run ends.
        Zv1Child child(s.dir, {"--config", ini.string(), "--headless", "--wav", "out.wav"});
        ASSERT_TRUE(child.started());
        // A tenth of a second of sound written: the run is well under way.
        bool running = child.wait_for([&] { return size_now(wav) > 44 + 6250; }, 60);
        ASSERT_TRUE(running) << child.output();
        child.signal(sig);
        EXPECT_EQ(child.wait_exit(60), 0) << child.output();
        std::istringstream in(wave_summary(wav));
        int channels = 0, rate = 0;
        long long frames = -1;
        in >> channels >> rate >> frames;
        EXPECT_EQ(channels, 1);
        EXPECT_EQ(rate, 31250);
        EXPECT_GT(frames, 3125);
        EXPECT_EQ(uint64_t(frames) * 2 + 44, fs::file_size(wav)) << "the header counts every sample";
    }
}
