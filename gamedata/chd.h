// CHD disk images: the header summary of a file or of its first bytes held
// in memory, and the whole image decompressed into memory and proved
// against the SHA-1 of its data. Error texts are fixed Spanish texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

struct ChdInfo {
    uint32_t version = 0;
    uint64_t logical_bytes = 0;
    uint32_t hunk_bytes = 0;
    std::string sha1;  // data SHA-1, 40 lowercase hex digits
};

// The largest image `chd_extract` decompresses: the game's disk.
constexpr uint64_t kChdMaxLogicalBytes = 131076608;
// The largest CHD file of such an image worth reading: its data stored
// uncompressed, plus room for the header, the hunk map (at most 16 bytes for
// each of the reader's 2^20 hunks), one partial hunk and the metadata.
constexpr uint64_t kChdMaxFileBytes = kChdMaxLogicalBytes + (64u << 20);

bool chd_probe(const std::filesystem::path& path, ChdInfo& info, std::string* err);
// `count` leading bytes of a file of `declared_size` bytes.
bool chd_probe_memory(const uint8_t* bytes, size_t count, uint64_t declared_size, ChdInfo& info,
                      std::string* err);
// Opens a CHD file as `chd_extract` does (header, limits, hunk map) without
// decompressing anything. When it cannot, *err is "está dañado (" and the
// reason, with no file name (or "no se pudo abrir " and the name).
bool chd_check(const std::filesystem::path& path, std::string* err);
// `progress` (may be empty) gets fractions from 0 to 1 every 256 hunks and
// 1.0 once the data SHA-1 matched. On failure `out` is empty; a stop
// request (gamedata/stop_request.h) is a failure, heard before each hunk.
bool chd_extract(const std::filesystem::path& path, std::vector<uint8_t>& out, std::string* err,
                 const std::function<void(double)>& progress = {});

// UTF-8 text of the path's last component.
std::string fname(const std::filesystem::path& path);
