// verify: which ROM dumps and disk images a folder holds.
#include <cstdio>
#include <string>
#include <system_error>

#include "board/disk.h"
#include "gamedata/checksum.h"
#include "gamedata/known.h"
#include "gamedata/paths.h"
#include "tool/tool.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kDiskScanBytes = 104857600;  // larger files are probed as disks

// Printable text of sector 0, as the disk image shows it.
std::string sector_label(const uint8_t* sector) {
    std::string label;
    for (int i = 0; i < 512; i++) {
        uint8_t c = sector[i];
        if (c == 0) break;
        bool after_space = label.empty() || label.back() == ' ';
        if (c == '\n') {
            if (!after_space) label += " | ";
        } else if (c == ' ') {
            if (!after_space) label += ' ';
        } else if (c >= 0x21 && c <= 0x7E) {
            label += static_cast<char>(c);
        }
    }
    return label;
}

struct DiskSummary {
    uint32_t sectors = 0;
    uint32_t crc = 0;
    std::string label;
};

// The sectors' CRC-32 and the label, read in pieces so that a huge file is
// never held whole. Refuses what the disk image would refuse to load.
bool stream_disk(const fs::path& path, uint64_t offset, uint64_t size, DiskSummary* out) {
    uint64_t sectors = (size - offset) / 512;
    if (sectors * 512 > Disk::kMaxDataBytes) return false;
    FILE* f = fopen_u(path, "rb");
    if (!f) return false;
    bool ok = fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0;
    std::vector<uint8_t> buf(1 << 20);
    uint64_t left = sectors * 512;
    uint32_t crc = 0;
    bool first = true;
    while (ok && left > 0) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(left, buf.size()));
        ok = std::fread(buf.data(), 1, want, f) == want;
        if (!ok) break;
        if (first) out->label = sector_label(buf.data());
        first = false;
        crc = crc32(buf.data(), want, crc);
        left -= want;
    }
    std::fclose(f);
    out->sectors = static_cast<uint32_t>(sectors);
    out->crc = crc;
    return ok;
}

}  // namespace

int cmd_verify(const std::string& folder) {
    int known = 0, unknown = 0, sound = 0;
    bool program = false, game_disk = false;
    std::error_code ec;
    fs::recursive_directory_iterator it(path_from_utf8(folder), ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        std::error_code fec;
        if (!entry.is_regular_file(fec)) continue;
        uint64_t size = entry.file_size(fec);
        if (fec) continue;
        std::string name = path_to_utf8(entry.path().filename());
        if (size == kRomBytes) {
            std::vector<uint8_t> bytes;
            if (!read_file(entry.path(), bytes)) continue;
            uint32_t crc = crc32(bytes.data(), bytes.size(), 0);
            if (const KnownRom* rom = find_rom_by_crc(crc)) {
                std::printf("  OK   %-14s CRC %08x = %s (%s %s)\n", name.c_str(), crc, rom->set_file,
                            part_label(rom->part).c_str(), rom->label);
                known++;
                if (rom->part == Part::u98)
                    program = true;
                else
                    sound++;
            } else {
                std::printf("  ??   %-14s CRC %08x no coincide con ninguna ROM de ZV1 conocida\n",
                            name.c_str(), crc);
                unknown++;
            }
        } else if (size > kDiskScanBytes) {
            std::string path = path_to_utf8(entry.path());
            uint64_t offset = 0, file_size = 0;
            DiskGeometry g;
            std::string err;
            if (!Disk::probe(path, &offset, &g, &file_size, &err)) {
                std::printf("  ??   %s: %s\n", name.c_str(), err.c_str());
                continue;
            }
            DiskSummary d;
            if (!stream_disk(entry.path(), offset, file_size, &d)) continue;
            std::printf(
                "  DISK %s: %u sectores (%.1f MB), datos desde el byte %llu, geometría %u/%u/%u\n"
                "       etiqueta: %s\n       CRC32 de los sectores: %08x\n",
                name.c_str(), d.sectors, d.sectors / 2048.0, static_cast<unsigned long long>(offset),
                g.cylinders, g.heads, g.sectors, d.label.c_str(), d.crc);
            if (d.label.find("Zorvath Rampart") != std::string::npos &&
                d.label.find("Rampart 2") == std::string::npos)
                game_disk = true;
        }
    }
    std::printf(
        "\nResumen: %d ROMs reconocidas, %d desconocidas. ROM de programa: %s. ROMs DCS: %d/8. Disco ZV1: "
        "%s\n",
        known, unknown, program ? "sí" : "NO", sound, game_disk ? "sí" : "NO");
    return program && game_disk ? 0 : 1;
}
