// Test cartridge, host side: the generated disk image and where the build
// puts the cartridge's files. Layout of build/cartridge/:
//   rom/cart.bin, rom/cart.elf     program ROM (524,288 bytes) and its ELF
//   sound/u10.bin .. u36.bin       the eight sound ROMs (524,288 bytes each)
//   disk/cart.img, disk/cart_ag.img  disk image, raw and behind an "AG" line
//   game.ini                        paths.* pointing at the files above
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/cartridge/rom/cart_shared.h"

inline constexpr uint32_t kCartRomSize = 524288;
inline constexpr uint32_t kCartDiskCylinders = 2;
inline constexpr uint32_t kCartDiskHeads = 16;
inline constexpr uint32_t kCartDiskSpt = 63;
inline constexpr uint32_t kCartDiskSectors = kCartDiskCylinders * kCartDiskHeads * kCartDiskSpt;
inline constexpr const char kCartDiskLabel[] = "Cartucho de prueba zv1\n\nT1.0";

// The whole disk image: sector 0 holds the label, every other byte follows
// cart_disk_byte.
inline std::vector<uint8_t> cart_disk_image() {
    std::vector<uint8_t> img(size_t{kCartDiskSectors} * 512);
    for (uint32_t lba = 1; lba < kCartDiskSectors; lba++)
        for (uint32_t j = 0; j < 512; j++) img[size_t{lba} * 512 + j] = cart_disk_byte(lba, j);
    std::memcpy(img.data(), kCartDiskLabel, sizeof kCartDiskLabel);
    return img;
}

// The checksum the cartridge computes over sectors [lba, lba + count) read
// through the data port (16-bit little-endian words).
inline uint32_t cart_disk_sum(const uint8_t* sectors, uint32_t count) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < count * 256; i++)
        sum = cart_sum16(sum, uint32_t(sectors[2 * i]) | uint32_t(sectors[2 * i + 1]) << 8);
    return sum;
}
