// Paths named where a file is read: anything there that is not a regular
// file (a folder, a pipe, a device, a socket) is said to be one, before any
// reader opens it, sizes a buffer by it, waits on it or reports its own odd
// failure. The readers' opens refuse the same (fopen_u).
#pragma once

#include <initializer_list>
#include <string>

// "<path> es una carpeta, no un archivo" when the UTF-8 path names a folder,
// "<path> no es un archivo normal" when it names any other entry that is no
// regular file (links followed); "" otherwise, also when nothing is there
// (the open then reports that in the caller's own words). Nothing is opened.
std::string input_refusal(const std::string& path);

// The same check for each path in turn: false with the first refusal in
// *err (when given).
bool regular_inputs(std::initializer_list<const std::string*> paths, std::string* err);
