// UTF-8 text <-> file-system paths, opening files, the program's folder and
// its arguments. These are the only places where names change form; every
// other part passes names around as UTF-8 byte strings.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

// Opens a file by path; null when the open fails (the caller reports it).
FILE* fopen_u(const std::filesystem::path& path, const char* mode);

std::filesystem::path path_from_utf8(const std::string& text);
std::string path_to_utf8(const std::filesystem::path& path);

// Folder holding the running executable; empty when it cannot be found.
std::filesystem::path exe_dir();

// Command-line arguments as UTF-8, the program's own name first.
std::vector<std::string> utf8_args(int argc, char** argv);
