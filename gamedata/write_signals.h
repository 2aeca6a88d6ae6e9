// The signals that a failed write would raise: a pipe whose reader has
// gone (SIGPIPE) and a file-size limit reached (SIGXFSZ). Both programs
// ignore them from their start, so that such a write fails with its reason
// (EPIPE, EFBIG) and is reported like any other failed write instead of
// killing the program with its files half written.
#pragma once

void ignore_write_signals();
