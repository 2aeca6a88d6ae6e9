// Our own reader of CHD ("MComprHD") hard-disk images, versions 3, 4 and 5:
// the header, the hunk map (v3/v4 16-byte entries, v5 plain or compressed
// map with its CRC-16) and one hunk at a time through the codecs. Images that
// need a parent image are refused.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "gamedata/chd_codecs.h"

enum class ChdError : uint32_t {
    none,
    read,
    too_short,
    signature,
    version,
    header,
    needs_parent,
    limits,
    map,
    map_crc,
    codec,
    out_of_file,
    reference,
    decompress,
    hunk_crc,
    inside_map,
};

// Our Spanish text for an error.
const char* chd_error_text(ChdError e);

struct ChdHeader {
    uint32_t version = 0;
    uint32_t length = 0;
    uint32_t flags = 0;            // v3/v4
    uint32_t compression = 0;      // v3/v4
    uint32_t compressors[4] = {};  // v5 codec tags
    uint64_t logical_bytes = 0;
    uint64_t map_offset = 0;
    uint64_t meta_offset = 0;
    uint32_t hunk_bytes = 0;
    uint32_t unit_bytes = 0;
    uint64_t hunk_count = 0;  // stored (v3/v4) or derived (v5)
    uint8_t raw_sha1[20] = {};
    bool needs_parent = false;
};

// Largest header of any version.
constexpr size_t kChdMaxHeader = 124;

// Parses a header from the first `count` bytes of a file of `file_size` bytes.
ChdError chd_parse_header(const uint8_t* bytes, size_t count, uint64_t file_size, ChdHeader& h);

// CRC-16/CCITT-FALSE of the v5 map and hunks.
uint16_t chd_crc16(const uint8_t* data, size_t size);

class ChdFile {
  public:
    // Bounds on what a file may make us allocate.
    static constexpr uint32_t kMaxHunkBytes = 16u << 20;
    static constexpr uint64_t kMaxHunks = 1u << 20;

    // Reads and checks the header. The stream stays the caller's.
    ChdError open(FILE* file, uint64_t max_logical_bytes);
    // Reads and checks the whole hunk map: every hunk stored in the file
    // lies within it and outside the header and the map. A hunk that does
    // not is named by bad_hunk().
    ChdError load_map();
    // The hunk whose map entry the last load_map refused, or kNoHunk when
    // the fault was not one entry's.
    static constexpr uint64_t kNoHunk = ~uint64_t{0};
    uint64_t bad_hunk() const { return bad_hunk_; }
    // Decodes hunk `index` into `hunk_bytes` bytes at `out`.
    ChdError read_hunk(uint64_t index, uint8_t* out);
    // The hunk whose data hunk `index` repeats (itself unless a self reference).
    uint64_t source_of(uint64_t index) const { return entries_[index].source; }

    const ChdHeader& header() const { return h_; }

  private:
    enum class Kind : uint8_t { stored, raw, mini, zero };
    struct Entry {
        uint64_t offset;  // file offset; the pattern for mini
        uint64_t source;  // hunk that holds the data
        uint32_t length;
        uint32_t crc;
        Kind kind;
        ChdCodec codec;
        uint8_t check;  // 0 none, 16 CRC-16, 32 CRC-32
    };

    ChdError map_v34();
    ChdError map_v5_plain();
    ChdError map_v5_compressed();
    ChdError check_extents();
    bool read_at(uint64_t offset, void* dst, size_t size);

    FILE* f_ = nullptr;
    uint64_t file_size_ = 0;
    ChdHeader h_;
    uint64_t map_end_ = 0;  // end of the map in the file, set by the map readers
    uint64_t bad_hunk_ = kNoHunk;
    std::vector<Entry> entries_;
    std::vector<uint8_t> stored_;
    ChdDecoders decoders_;
};
