// Paths named where a file is read: a folder there is said to be one,
// before any reader sizes a buffer by it or reports its own odd failure.
#pragma once

#include <initializer_list>
#include <string>

// "<path> es una carpeta, no un archivo" when the UTF-8 path names a folder
// (through symbolic links); "" otherwise, also when it does not exist (the
// open then reports that in the caller's own words).
std::string folder_refusal(const std::string& path);

// The same check for each path in turn: false with the first refusal in
// *err (when given).
bool not_folders(std::initializer_list<const std::string*> paths, std::string* err);
