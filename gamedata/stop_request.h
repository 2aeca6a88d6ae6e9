// A request that long work stop at its next safe point, made from a signal
// handler (the data tool's import on SIGTERM, SIGHUP or SIGINT) or by a
// test. The loops that may run for seconds poll it: the scan (as its cancel
// flag), the copy of a zipped CHD to its temporary file, the CHD's hunks,
// the disk image's read and hash. Whatever they made is removed and the
// call fails with kStoppedText; the install then stops (see install.h).
#pragma once

#include <atomic>

// The reason a stopped loop gives.
inline constexpr char kStoppedText[] = "interrumpido";

// Async-signal-safe: a lock-free atomic store only.
void request_stop(int signal);
// For tests: no stop asked for.
void clear_stop();

bool stop_requested();
// The signal that asked for the stop, 0 when none did (or a test asked).
int stop_signal();
// The request as a scan's cancel flag.
const std::atomic<bool>* stop_flag();
