// Input recordings ("ZV1INPUT"): the magic, then one 24-byte record per
// frame {u64 frame, u32 player 1, u32 player 2, u32 test switch, u32 0},
// little-endian, with no count and no trailer. --record writes them,
// --replay reads them back in place of the live input.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

inline constexpr char kInputMagic[8] = {'Z', 'V', '1', 'I', 'N', 'P', 'U', 'T'};
inline constexpr size_t kInputRecordBytes = 24;

struct InputRecord {
    uint64_t frame = 0;
    uint32_t p1 = 0xFFFFFFFF;
    uint32_t p2 = 0xFFFFFFFF;
    uint32_t test = 0;
    uint32_t reserved = 0;
};

// Creates a recording (UTF-8 path) and writes the magic; null on failure.
FILE* create_recording(const std::string& path);
// Opens a recording for replay; null when it is missing, shorter than the
// magic or has another magic.
FILE* open_replay(const std::string& path);
bool write_input_record(FILE* f, const InputRecord& r);
// False at the end of the file or on a short (truncated) record.
bool read_input_record(FILE* f, InputRecord* r);
// Puts a replay on the first record of `frame` from its position on, else
// from its start, so that the next read returns it; false, with the
// position as it was, when the recording has no such record.
bool seek_input_record(FILE* f, uint64_t frame);

// Whether a file can be replayed: a regular file that opens and starts
// with the magic. False with the reason otherwise (missing, unreadable,
// not a recording), in the words of a run's start-up.
bool replay_file_ok(const std::string& path, std::string* err);
