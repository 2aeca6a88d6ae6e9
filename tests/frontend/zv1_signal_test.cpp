// SIGTERM and SIGINT end a headless run like a quit: the run shuts down
// normally, so its WAV file gets its header (read back with Python's wave
// module) and the exit code is 0. A windowed run is covered with the
// window tests.
#include <gtest/gtest.h>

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
