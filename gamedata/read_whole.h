// Reading a small file (library.json, the install record) into memory.
#pragma once

#include <filesystem>
#include <string>

// The whole file as bytes; false only when it cannot be opened (what a
// failed read leaves out is for the caller's parser to refuse).
bool read_whole(const std::filesystem::path& path, std::string* out);
