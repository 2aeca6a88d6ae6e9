// SIGINT, SIGTERM and SIGHUP (Ctrl-C, `kill`, the terminal closed) end a
// game run like a quit: the frame loop sees the request at its next frame
// and the run shuts down normally (overlay, WAV header, recording,
// settings). A second signal does not cut that short: the run goes on
// writing its last files. Only a third one ends the process at once, for a
// run that is stuck.
#pragma once

// Installs the handlers for the life of one run (the previous ones come
// back with `stop_signal_restore`). Installs nest: inside an outer one (the
// command line holds one from its first run to the program's end, so that
// a signal after a run's files were written does not turn the exit code
// into the signal's) the count of signals goes on, and the inner restore
// leaves the handlers in place. Without it SDL's own event subsystem
// turns the signals into a quit event only in windowed runs, and a headless
// run (no event subsystem) would be killed with its files half written.
// Until `stop_signal_running` a signal also breaks off the wait it finds
// (opening a pipe that has no other end, say): start-up waits on nothing
// the frame loop would see the request from.
void stop_signal_install();
// The game runs: from here on a signal leaves the call it interrupts to
// finish, and the frame loop sees the request.
void stop_signal_running();
void stop_signal_restore();

// A stop was asked for since the last `stop_signal_install`.
bool stop_requested();
