// Content fingerprint and operator zone.
#include "board/content_hash.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "board/disk.h"
#include "board/machine.h"

// Folds the ROM, disk and sound images into one 64-bit value, and copies the disk's operator zone
// to and from a flat blob. One running hash passes through every input in turn, so the order of
// the calls is part of the result. Groups of eight bytes are loaded in native byte order, which is
// why the build insists on a little-endian host. The Machine methods at the end apply the free
// functions to the machine's own data.
static_assert(std::endian::native == std::endian::little);

uint64_t fnv_mix_range(uint64_t h, std::span<const uint8_t> bytes) {
    const uint8_t* p = bytes.data();
    size_t n = bytes.size();
    size_t whole = n & ~size_t{7};
    for (size_t i = 0; i < whole; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        h = fnv_mix(h, w);
    }
    for (size_t i = whole; i < n; ++i) h = fnv_mix(h, p[i]);
    return h;
}

uint64_t fnv1a64(std::span<const uint8_t> bytes, uint64_t h) {
    for (uint8_t b : bytes) h = fnv_mix(h, b);
    return h;
}

uint64_t content_hash_of(std::span<const uint8_t> rom, std::span<const uint8_t> disk,
                         std::span<const uint8_t> sound, uint32_t seed, uint32_t tail, const char* build) {
    uint64_t h = kFnvOffset ^ uint64_t { seed };
    h = fnv_mix_range(h, rom);
    // The skipped chunks cover bytes 1024 to 9727; mixing resumes at 9728. A last chunk shorter
    // than 512 bytes is mixed at its real length.
    for (size_t off = 0, chunk = 0; off < disk.size(); off += 512, ++chunk) {
        if (chunk >= kOperatorFirstSector && chunk < kOperatorFirstSector + kOperatorSectors) continue;
        h = fnv_mix_range(h, disk.subspan(off, std::min<size_t>(512, disk.size() - off)));
    }
    h = fnv_mix_range(h, sound);
    for (int i = 0; i < 4; ++i) h = fnv_mix(h, (tail >> (8 * i)) & 0xFF);
    if (build) h = fnv_mix_range(h, {reinterpret_cast<const uint8_t*>(build), std::strlen(build)});
    return h;
}

std::vector<uint8_t> operator_blob(const Disk& disk) {
    std::vector<uint8_t> blob(operator_blob_bytes(), 0);
    // A failed read clears its sector again, so nothing it may have left there gets into the blob.
    for (uint32_t i = 0; i < kOperatorSectors; ++i)
        if (!disk.read(kOperatorFirstSector + i, blob.data() + size_t{i} * 512))
            std::memset(blob.data() + size_t{i} * 512, 0, 512);
    return blob;
}

bool apply_operator_blob(Disk& disk, const std::vector<uint8_t>& blob) {
    if (blob.size() != operator_blob_bytes()) return false;
    // Sectors written before a failure stay written.
    for (uint32_t i = 0; i < kOperatorSectors; ++i)
        if (!disk.write(kOperatorFirstSector + i, blob.data() + size_t{i} * 512)) return false;
    return true;
}

uint64_t Machine::content_hash() const {
    return content_hash_of(rom, disk.data, dcs.rom_bytes(), 1, zv_rec_count, zv_rec_source);
}

std::vector<uint8_t> Machine::operator_blob() const {
    // The leading :: is needed because the member hides the free function of the same name.
    return ::operator_blob(disk);
}

bool Machine::set_operator_blob(const std::vector<uint8_t>& blob) {
    return apply_operator_blob(disk, blob);
}
