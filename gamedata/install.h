// Installing what a scan found into a data folder: every piece is read
// again from where it was found, checked against the known checksums,
// written through write_atomic and recorded in library.json.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "gamedata/library.h"
#include "gamedata/scan.h"

// Progress of an install: the stage key ("roms" or "disco") and a fraction
// from 0 to 1. Called on the installing thread; may be empty.
using InstallProgress = std::function<void(const std::string& stage, double fraction)>;

// Installs `scan` into `dir` (created when missing). On success *out is the
// library as it now stands; on failure *err holds the message, *out is left
// as it was, and the folder keeps what was written before the failing step.
//
// A stop request (gamedata/stop_request.h) ends it at the next safe point,
// false with *err kStoppedText: before the folder is touched, or in the disk
// phase while the new image is read, checked and written to its temporary
// file, which is then removed. The folder then holds its old disk with its
// overlay and its record, and what the ROM phase installed (recorded, as
// after any failure of the disk phase). Once the new image is written the
// install runs to its end; the caller sees the request still set.
bool install(const ScanResult& scan, const std::filesystem::path& dir, Library* out, std::string* err,
             InstallProgress progress);

// Test hook: when set, called with the name of each step of the disk phase
// that changes the folder, just before it ("write image", "write journal",
// "set overlay aside", "replace image", "save library", "remove journal",
// "bring overlay back").
// A test throws from it to stand for a process killed at that point; false
// makes the two renames ("set overlay aside", "replace image") fail.
extern bool (*g_install_step)(const char* step);

// A piece's bytes: `length` bytes from `offset` of a plain file, or the whole
// zip entry (a zip entry of another size than `length` is refused). `step`
// (may be empty) hears the fraction read of a plain file, chunk by chunk.
bool read_found(const Found& found, uint64_t offset, uint64_t length, std::vector<uint8_t>& out,
                std::string* err, const std::function<void(double)>& step = {});
