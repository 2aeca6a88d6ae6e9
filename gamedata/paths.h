// UTF-8 text <-> file-system paths, opening files, the program's folder and
// its arguments. These are the only places where names change form; every
// other part passes names around as UTF-8 byte strings.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

// Opens a file by path; null when the open fails (the caller reports it).
// The file must be a regular file (links are followed), for reading and for
// writing alike: a folder fails with EISDIR, a pipe, device or socket with
// EINVAL, at once and without reading, writing or waiting for anything (a
// pipe that nobody reads never holds up an output). Writing modes create a
// missing file ("w", "a"; "x" exclusively).
FILE* fopen_u(const std::filesystem::path& path, const char* mode);

// An output named on the command line, opened for writing ("wb") as fopen_u
// does, except that a pipe which another program already reads is taken
// too (the output then goes to it); a pipe that nobody reads fails at once
// (ENXIO), never holding the start-up up.
FILE* fopen_output(const std::filesystem::path& path);

// Creates `path` anew for writing ("wb"), for temporary files: the data can
// only land in a new file of this process's own. An entry already at the
// name (a file left by a write cut short, a symbolic link, a pipe) is
// removed first, unless it is a folder; the file is then created
// exclusively, without following links. Null when that fails (a folder at
// the name, a missing folder, no right to write there).
FILE* fopen_fresh(const std::filesystem::path& path);

std::filesystem::path path_from_utf8(const std::string& text);
std::string path_to_utf8(const std::filesystem::path& path);

// Folder holding the running executable; empty when it cannot be found.
std::filesystem::path exe_dir();

// Command-line arguments as UTF-8, the program's own name first.
std::vector<std::string> utf8_args(int argc, char** argv);
