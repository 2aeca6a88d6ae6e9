/*
 * Holds the constant tables of recognised ROMs and disks and searches them in order by checksum,
 * giving a pointer into the table, or null when nothing matches. A socket's enum value also picks
 * its file name, and the sound labels are derived from those names.
 */
#include "gamedata/known.h"

const char* const kSoundKeys[8] = {"u10", "u11", "u12", "u13", "u33", "u34", "u35", "u36"};
// Entry i is the part for kSoundKeys[i]: the install and the library index both arrays with the
// same i, so their orders must change together.
const Part kSoundPartsList[8] = {Part::u10, Part::u11, Part::u12, Part::u13,
                                 Part::u33, Part::u34, Part::u35, Part::u36};

const KnownRom kRoms[13] = {
    {Part::u98, "zv-l15d.u98", "L1.5d", true, 0x7b65ca3d},
    {Part::u98, "zv-l14.u98", "L1.4", false, 0xafedb75f},
    {Part::u98, "zv-l13.u98", "L1.3", false, 0x65f7ea31},
    {Part::u98, "zv-p47.u98", "proto P4.7", false, 0x05e67bcb},
    {Part::u98, "zv_l15di.u98", "L1.5d AnyIDE (no oficial)", false, 0x230f55fb},
    {Part::u10, "u10-l1", "L1", true, 0xb6cc155f},
    {Part::u11, "u11-l1", "L1", true, 0x0b5e05df},
    {Part::u12, "u12-l1", "L1", true, 0xd05ce6ad},
    {Part::u13, "u13-l1", "L1", true, 0x7d0954ea},
    {Part::u33, "u33-l1", "L1", true, 0x8bbe4f0c},
    {Part::u34, "u34-l1", "L1", true, 0xb2e73603},
    {Part::u35, "u35-l1", "L1", true, 0x0aaef4fc},
    {Part::u36, "u36-l1", "L1", true, 0x0577bb60},
};

const KnownDisk kDisks[2] = {
    {"a37a2c5e52ea936a715210d237874dd573bb002f", "dump set zorva.chd", S{162} /* dump set zorva.chd */},
    {"c867000d5d5fccf5e40f7f2ff4376f9f9460252c", "placa real (con datos de operador)",
     S{161} /* real board (with operat… */},
};

namespace {
// Ordered by the values of Part: Part::u33 is 5 and gives "u33.bin".
const char* const kPartFiles[9] = {"u98.bin", "u10.bin", "u11.bin", "u12.bin", "u13.bin",
                                   "u33.bin", "u34.bin", "u35.bin", "u36.bin"};
}

const char* part_file(Part part) {
    uint32_t i = static_cast<uint32_t>(part);
    // A value past the nine names gives "" rather than a read beyond the array.
    return i < 9 ? kPartFiles[i] : "";
}

std::string part_label(Part part) {
    if (part == Part::u98) return tr(S{137} /* Program (U98) */);
    std::string key;
    // Copies up to the dot in ASCII capitals: "u10.bin" gives "U10".
    for (const char* p = part_file(part); *p && *p != '.'; ++p)
        key.push_back(*p >= 'a' && *p <= 'z' ? char(*p - 'a' + 'A') : *p);
    return fmt(S{138} /* Sound %s */, key);
}

const KnownRom* find_rom_by_crc(uint32_t crc) {
    for (const KnownRom& r : kRoms)
        if (r.crc == crc) return &r;
    return nullptr;
}

const KnownDisk* find_disk_by_sha1(const std::string& sha1) {
    for (const KnownDisk& d : kDisks)
        if (sha1 == d.sha1) return &d;
    return nullptr;
}
