// The stop request in one process: SIGINT, SIGTERM and SIGHUP each count as
// a stop; installs nest, so that a run's own restore inside the program's
// hold leaves the signals caught (one that comes after a run has written
// its files, or between runs, must not end the program with the signal's
// exit code), and only the outermost restore puts the old handlers back.
// Each case runs in a child process (a death test), as a signal that is not
// caught ends the process it reaches; the child starts from the signal's
// default action, whatever the caller left it (a shell's background job
// ignores SIGINT, nohup ignores SIGHUP, and an ignored signal stays ignored
// through exec).
#include "frontend/stop_signal.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>

TEST(StopSignal, EachStopSignalIsCountedAndNestedRestoresKeepThemCaught) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        EXPECT_EXIT(
            {
                signal(sig, SIG_DFL);
                stop_signal_install();  // the program's hold
                stop_signal_running();
                stop_signal_install();  // one run
                stop_signal_running();
                raise(sig);
                const bool in_run = stop_requested();
                stop_signal_restore();  // the run is over
                raise(sig);             // a second one after the run: still only counted
                const bool after = stop_requested();
                stop_signal_restore();  // the old handler (the default) is back
                std::exit(in_run && after ? 7 : 3);
            },
            ::testing::ExitedWithCode(7), "");
        // Outside every install the signal's own action holds again.
        EXPECT_EXIT(
            {
                signal(sig, SIG_DFL);
                stop_signal_install();
                stop_signal_restore();
                raise(sig);
                std::exit(0);
            },
            ::testing::KilledBySignal(sig), "");
    }
}
