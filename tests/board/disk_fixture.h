// Generated disk images for the disk and ATA tests: every sector starts
// with its own LBA (little-endian) and continues with a pattern of it, so
// any misplaced sector or word shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace disk_fixture {

inline uint8_t pattern_byte(uint32_t lba, uint32_t i) {
    if (i < 4) return static_cast<uint8_t>(lba >> (8 * i));
    return static_cast<uint8_t>(lba * 7 + i * 13 + (i >> 8));
}

inline std::vector<uint8_t> sector_bytes(uint32_t lba) {
    std::vector<uint8_t> s(512);
    for (uint32_t i = 0; i < 512; ++i) s[i] = pattern_byte(lba, i);
    return s;
}

// `header` bytes, then `sectors` patterned sectors, then `tail` extra bytes.
inline std::vector<uint8_t> image_bytes(uint32_t sectors, const std::string& header = "", uint32_t tail = 0) {
    std::vector<uint8_t> bytes(header.begin(), header.end());
    for (uint32_t l = 0; l < sectors; ++l) {
        std::vector<uint8_t> s = sector_bytes(l);
        bytes.insert(bytes.end(), s.begin(), s.end());
    }
    bytes.insert(bytes.end(), tail, 0xEE);
    return bytes;
}

}  // namespace disk_fixture
