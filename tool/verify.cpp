// verify: which ROM dumps and disk images a folder holds, also inside zip
// archives and CHD images.
#include <cstdio>
#include <string>
#include <system_error>

#include "board/disk.h"
#include "gamedata/chd.h"
#include "gamedata/checksum.h"
#include "gamedata/known.h"
#include "gamedata/paths.h"
#include "gamedata/zip_reader.h"
#include "tool/tool.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kDiskScanBytes = 104857600;  // larger files are probed as disks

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
        if (first) out->label = disk_label(buf.data());
        first = false;
        crc = crc32(buf.data(), want, crc);
        left -= want;
    }
    std::fclose(f);
    out->sectors = static_cast<uint32_t>(sectors);
    out->crc = crc;
    return ok;
}

// What the folder was found to hold, for the summary.
struct Tally {
    int known = 0, unknown = 0, sound = 0;
    bool program = false, game_disk = false;
};

void rom_line(const std::string& name, uint32_t crc, Tally& t) {
    if (const KnownRom* rom = find_rom_by_crc(crc)) {
        std::printf("  OK   %-14s CRC %08x = %s (%s %s)\n", name.c_str(), crc, rom->set_file,
                    part_label(rom->part).c_str(), rom->label);
        t.known++;
        if (rom->part == Part::u98)
            t.program = true;
        else
            t.sound++;
    } else {
        std::printf("  ??   %-14s CRC %08x no coincide con ninguna ROM de ZV1 conocida\n", name.c_str(), crc);
        t.unknown++;
    }
}

void disk_lines(const std::string& name, const DiskSummary& d, uint64_t offset, const DiskGeometry& g,
                Tally& t) {
    std::printf(
        "  DISK %s: %u sectores (%.1f MB), datos desde el byte %llu, geometría %u/%u/%u\n"
        "       etiqueta: %s\n       CRC32 de los sectores: %08x\n",
        name.c_str(), d.sectors, d.sectors / 2048.0, static_cast<unsigned long long>(offset), g.cylinders,
        g.heads, g.sectors, d.label.c_str(), d.crc);
    if (d.label.find("Zorvath Rampart") != std::string::npos &&
        d.label.find("Rampart 2") == std::string::npos)
        t.game_disk = true;
}

// Every ROM-sized entry, decompressed and known by the CRC-32 of its bytes.
// An entry that cannot be read whole counts among the unknown ones.
void verify_zip(const fs::path& path, Tally& t) {
    ZipReader zip;
    std::string err;
    if (!zip.open(path, &err)) {
        std::printf("  ??   %s\n", err.c_str());
        return;
    }
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < zip.entries.size(); i++) {
        if (zip.entries[i].size != kRomBytes) continue;
        if (!zip.extract(i, bytes, &err, kRomBytes)) {
            std::printf("  ??   %s\n", err.c_str());
            t.unknown++;
            continue;
        }
        rom_line(zip.name + " \u203a " + zip.entries[i].name, crc32(bytes.data(), bytes.size(), 0), t);
    }
}

// The CHD's data, described as the raw image it holds.
void verify_chd(const fs::path& path, const std::string& name, Tally& t) {
    ChdInfo info;
    std::vector<uint8_t> data;
    std::string err;
    if (!chd_probe(path, info, &err) || !chd_extract(path, data, &err)) {
        std::printf("  ??   %s\n", err.c_str());
        return;
    }
    DiskSummary d;
    d.sectors = static_cast<uint32_t>(data.size() / Disk::kSectorSize);
    d.crc = crc32(data.data(), size_t{d.sectors} * Disk::kSectorSize, 0);
    if (d.sectors > 0) d.label = disk_label(data.data());
    disk_lines(name, d, 0, default_disk_geometry(data.size()), t);
}

// The first bytes of a file (fewer when it is shorter or unreadable), to
// tell zip archives and CHD images by their signatures.
std::string file_head(const fs::path& path) {
    char head[8];
    FILE* f = fopen_u(path, "rb");
    if (!f) return "";
    size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    return std::string(head, n);
}

}  // namespace

int cmd_verify(const std::string& folder) {
    Tally t;
    std::error_code ec;
    // A folder that is not there is a mistyped name, not an empty folder.
    const fs::file_type type = fs::status(path_from_utf8(folder), ec).type();
    if (type == fs::file_type::not_found) {
        std::fprintf(stderr, "verify: la carpeta %s no existe\n", folder.c_str());
        return 1;
    }
    if (!ec && type != fs::file_type::directory) {
        std::fprintf(stderr, "verify: %s no es una carpeta\n", folder.c_str());
        return 1;
    }
    ec.clear();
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
            if (read_file(entry.path(), bytes)) rom_line(name, crc32(bytes.data(), bytes.size(), 0), t);
            continue;
        }
        std::string head = file_head(entry.path());
        if (head.compare(0, 4, "PK\x03\x04") == 0) {
            verify_zip(entry.path(), t);
        } else if (head == "MComprHD") {
            verify_chd(entry.path(), name, t);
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
            if (stream_disk(entry.path(), offset, file_size, &d)) disk_lines(name, d, offset, g, t);
        }
    }
    std::printf(
        "\nResumen: %d ROMs reconocidas, %d desconocidas. ROM de programa: %s. ROMs DCS: %d/8. Disco ZV1: "
        "%s\n",
        t.known, t.unknown, t.program ? "sí" : "NO", t.sound, t.game_disk ? "sí" : "NO");
    return t.program && t.game_disk ? 0 : 1;
}
