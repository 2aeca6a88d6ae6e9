// Looks through files, folders and zip archives for the game's pieces,
// recognising them by size, signature and checksum, never by name, and
// changes nothing. Problems become issues; the scan itself never fails.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "gamedata/known.h"

// Where a piece was found.
struct Found {
    std::string name;            // display name: the path, or "zip › entry"
    std::filesystem::path path;  // the file (for a zip entry, the zip)
    std::string entry;           // zip entry name; empty for a plain file
};

struct RomHit {
    const KnownRom* rom = nullptr;  // into kRoms
    Found found;
};

struct DiskHit {
    enum Kind : uint32_t { raw = 0, headed = 1, chd = 2 };
    Kind kind = raw;
    Found found;
    uint64_t offset = 0;               // where the image data starts
    std::string sha1;                  // CHD header's data SHA-1; empty otherwise
    const KnownDisk* known = nullptr;  // into kDisks; null for raw and headed
};

struct ScanIssue {
    std::string name;
    std::string message;
};

struct ScanResult {
    std::optional<RomHit> active;
    std::vector<RomHit> programs;
    std::map<Part, RomHit> sound;
    std::optional<DiskHit> disk;
    std::vector<std::string> unknown;
    std::vector<ScanIssue> issues;

    // Part::u98 when no program, then the sound parts without a hit, in board order.
    std::vector<Part> missing() const;
};

// `cancel` (may be null) is read before each path and each folder entry.
ScanResult scan(const std::vector<std::filesystem::path>& paths, const std::atomic<bool>* cancel);
