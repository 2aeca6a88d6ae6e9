// CRC-32 and SHA-1, and the lowercase hex form used to store them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// zlib's CRC-32 (reflected 0xEDB88320). The seed is a finished CRC, so
// crc32(b, m, crc32(a, n, 0)) is the CRC of a followed by b; seed 0 starts anew.
uint32_t crc32(const void* data, size_t length, uint32_t seed);

// Incremental SHA-1 (FIPS 180-4). A finished context is not reused.
struct Sha1 {
    uint32_t h[5];
    uint8_t buffer[64];
    uint64_t buffered;
    uint64_t total;

    Sha1();
    void update(const void* data, size_t length);
    std::array<uint8_t, 20> final();
    void block(const uint8_t* block);
};

// Two lowercase hex digits per byte, high digit first.
std::string to_hex(std::span<const uint8_t> bytes);
