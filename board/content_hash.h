// The content fingerprint (64-bit FNV over the program ROM, the disk image
// without its operator zone, the sound ROM image and the compiled-code
// description) and the disk's operator zone, sectors 2 to 18, which holds
// the game's operator settings and travels from host to guest before an
// online match.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

struct Disk;

constexpr uint64_t kFnvOffset = 14695981039346656037ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;

constexpr uint32_t kOperatorFirstSector = 2;
constexpr uint32_t kOperatorSectors = 17;
constexpr size_t operator_blob_bytes() {
    return size_t{kOperatorSectors} * 512;
}

// One FNV step with a whole value.
constexpr uint64_t fnv_mix(uint64_t h, uint64_t v) {
    return (h ^ v) * kFnvPrime;
}

// Mixes a byte range: each whole 8-byte little-endian group as one value,
// then each remaining byte singly.
uint64_t fnv_mix_range(uint64_t h, std::span<const uint8_t> bytes);

// Byte-wise FNV-1a 64 of a range (the operator-zone hash), from the offset
// basis or from the hash of what came before.
uint64_t fnv1a64(std::span<const uint8_t> bytes, uint64_t h = kFnvOffset);

// The fingerprint of the three ranges, a seed, a tail number and an
// optional text (null = none). Disk chunks 2..18 (512 bytes each) are left
// out; every other chunk is mixed as a range of its own.
uint64_t content_hash_of(std::span<const uint8_t> rom, std::span<const uint8_t> disk,
                         std::span<const uint8_t> sound, uint32_t seed, uint32_t tail, const char* build);

// The operator zone as the game sees it (overlay sectors win); sectors the
// disk does not have read as zeros.
std::vector<uint8_t> operator_blob(const Disk& disk);

// Writes a zone back sector by sector; false for any size but
// operator_blob_bytes() (nothing written) or at the first failing sector.
bool apply_operator_blob(Disk& disk, const std::vector<uint8_t>& blob);
