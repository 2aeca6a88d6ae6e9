// Reading a small file (library.json, the install record, game.ini, an
// input script) into memory, never more than the caller allows.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

// Room enough for library.json and the install record.
inline constexpr size_t kSmallFileBytes = size_t{1} << 20;

// The whole file as bytes. False when it cannot be opened (it must be a
// regular file) or holds more than `max_bytes`; *too_big (when given) then
// tells whether the size was the reason. What a failed read leaves out is
// for the caller's parser to refuse.
bool read_whole(const std::filesystem::path& path, std::string* out, size_t max_bytes = kSmallFileBytes,
                bool* too_big = nullptr);
