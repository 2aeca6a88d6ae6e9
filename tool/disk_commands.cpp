// Disk-image commands: info, extract, sector, diskdiff, and disasm.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "board/disasm.h"
#include "board/disk.h"
#include "gamedata/chd.h"
#include "gamedata/input_file.h"
#include "gamedata/library.h"
#include "gamedata/paths.h"
#include "gamedata/write_atomic.h"
#include "tool/tool.h"

namespace fs = std::filesystem;

namespace {

// Both failure paths share one string: input_refusal gives an empty text when it has no objection,
// and only then does open run and fill in its own reason. The message is already on stderr when
// this returns false, so callers just return 1.
bool open_disk(const std::string& image, Disk* disk) {
    std::string err = input_refusal(image);
    if (err.empty() && disk->open(image, "", &err)) return true;
    std::fprintf(stderr, "%s\n", err.c_str());
    return false;
}

// Limited to ASCII 0x20 to 0x7E, so each byte fills exactly one column of a dump and control or
// UTF-8 bytes show as dots.
char printable(uint8_t c) {
    return c >= 0x20 && c <= 0x7E ? static_cast<char>(c) : '.';
}

}  // namespace

// Sizes the buffer by seeking to the end, then reads everything in one call. An empty file
// succeeds with an empty vector. On false the vector may already be resized or partly filled, so
// its contents must not be used.
bool read_file(const fs::path& path, std::vector<uint8_t>& bytes) {
    FILE* f = fopen_u(path, "rb");
    if (!f) return false;
    bool ok = fseeko(f, 0, SEEK_END) == 0;
    // A failed seek or tell leaves -1 here, and the size >= 0 test stops it before the cast to
    // size_t could turn it into an enormous resize.
    off_t size = ok ? ftello(f) : -1;
    ok = ok && size >= 0 && fseeko(f, 0, SEEK_SET) == 0;
    if (ok) {
        bytes.resize(static_cast<size_t>(size));
        ok = std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
    }
    std::fclose(f);
    return ok;
}

// Takes no length: the caller must guarantee 16 readable bytes.
void hexline(const uint8_t* bytes) {
    for (int i = 0; i < 16; i++) std::printf(i ? " %02x" : "%02x", bytes[i]);
    std::printf("  |");
    for (int i = 0; i < 16; i++) std::putchar(printable(bytes[i]));
    std::printf("|\n");
}

bool load_raw_disk(const std::string& path, std::vector<uint8_t>& bytes, std::string* err) {
    fs::path p = path_from_utf8(path);
    std::error_code ec;
    // The error_code overload does not throw: a path that cannot be examined counts as no
    // directory and goes on to the file checks below.
    if (fs::is_directory(p, ec)) {
        Library lib;
        if (!load_library(p, &lib, err)) return false;
        if (!read_file(lib.disk(), bytes)) {
            *err = "no se pudo leer " + path_to_utf8(lib.disk());
            return false;
        }
        return true;
    }
    if (std::string why = input_refusal(path); !why.empty()) {
        *err = why;
        return false;
    }
    ChdInfo info;
    // Once the file is recognised as a CHD, the extraction result is final; a failure is not
    // retried as a raw image.
    if (chd_probe(p, info, nullptr)) return chd_extract(p, bytes, err);
    uint64_t offset = 0, size = 0;
    DiskGeometry geometry;
    if (!Disk::probe(path, &offset, &geometry, &size, err)) return false;
    if (!read_file(p, bytes)) {
        *err = "no se pudo leer " + path;
        return false;
    }
    // Drops whatever precedes the sector data so that index 0 is LBA 0; with data starting at byte
    // 11, old byte 11 becomes byte 0. Otherwise diskdiff would compare misaligned sectors. The min
    // keeps the end iterator inside the vector.
    bytes.erase(bytes.begin(),
                bytes.begin() + static_cast<ptrdiff_t>(std::min<uint64_t>(offset, bytes.size())));
    return true;
}

int cmd_info(const std::string& image) {
    Disk disk;
    if (!open_disk(image, &disk)) return 1;
    const DiskGeometry& g = disk.geometry;
    // 2048 sectors of 512 bytes make one MB. The geometry's product is printed beside the real
    // count because they can differ: 213/16/63 gives 214704, while such an image may hold 214843
    // sectors.
    std::printf(
        "sectores: %u (%.1f MB)\ndatos desde el byte: %llu\n"
        "geometría: %u cilindros, %u cabezas, %u sectores/pista (%u sectores)\netiqueta sector 0: %s\n",
        disk.sector_count, disk.sector_count / 2048.0, static_cast<unsigned long long>(disk.data_offset),
        g.cylinders, g.heads, g.sectors, g.cylinders * g.heads * g.sectors, disk.label.c_str());
    return 0;
}

int cmd_extract(const std::string& image, const std::string& output) {
    // The whole image is put together in memory and written through a
    // temporary file: a full disk leaves no cut-short output behind. A
    // compressed CHD (which the disk refuses, pointing here) is
    // decompressed whole.
    std::vector<uint8_t> bytes;
    std::string err;
    const fs::path source = path_from_utf8(image);
    ChdInfo info;
    // Refused input also takes the else branch, where open_disk repeats the check and prints the
    // reason.
    if (input_refusal(image).empty() && chd_probe(source, info, nullptr)) {
        if (!chd_extract(source, bytes, &err)) {
            std::fprintf(stderr, "%s\n", err.c_str());
            return 1;
        }
    } else {
        Disk disk;
        if (!open_disk(image, &disk)) return 1;
        // Widened before multiplying, since a 32-bit byte count would wrap at 8388608 sectors (4
        // GiB).
        bytes.resize(size_t{disk.sector_count} * Disk::kSectorSize);
        for (uint32_t lba = 0; lba < disk.sector_count; lba++)
            disk.read(lba, &bytes[size_t{lba} * Disk::kSectorSize]);
    }
    if (!write_atomic_as_given(path_from_utf8(output), bytes.data(), bytes.size(), &err)) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    std::printf("%zu sectores escritos en %s\n", bytes.size() / Disk::kSectorSize, output.c_str());
    return 0;
}

int cmd_sector(const std::string& image, uint32_t lba, uint32_t count) {
    Disk disk;
    if (!open_disk(image, &disk)) return 1;
    // Sectors the disk does not have are asked for by mistake: said, and
    // nothing is dumped.
    const uint32_t n = disk.sector_count;
    // Written as a subtraction because lba + count could wrap in 32 bits; testing lba >= n first
    // keeps n - lba from wrapping. With n = 100 and lba = 98, a count of 2 passes and 3 is
    // refused.
    if (lba >= n || count > n - lba) {
        if (lba >= n)
            std::fprintf(stderr, "sector: el LBA %u está fuera del disco (", lba);
        else
            std::fprintf(stderr, "sector: %u sectores desde el LBA %u pasan del final del disco (", count,
                         lba);
        // Handled apart because n - 1 would print as 4294967295 on a disk without sectors.
        if (n == 0)
            std::fputs("no tiene sectores)\n", stderr);
        else
            std::fprintf(stderr, "sectores 0 a %u)\n", n - 1);
        return 1;
    }
    uint8_t sector[Disk::kSectorSize];
    for (uint32_t i = 0; i < count; i++) {
        if (!disk.read(lba + i, sector)) break;
        std::printf("-- LBA %u\n", lba + i);
        for (int off = 0; off < 512; off += 16) {
            std::printf("%03x: ", off);
            for (int k = 0; k < 16; k++) std::printf("%02x ", sector[off + k]);
            std::putchar(' ');
            for (int k = 0; k < 16; k++) std::putchar(printable(sector[off + k]));
            std::putchar('\n');
        }
    }
    return 0;
}

int cmd_disasm(const std::string& file, uint32_t base, uint32_t start, uint32_t count) {
    std::vector<uint8_t> bytes;
    if (std::string why = input_refusal(file); !why.empty()) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 1;
    }
    if (!read_file(path_from_utf8(file), bytes)) {
        std::fprintf(stderr, "no se pudo leer %s\n", file.c_str());
        return 1;
    }
    // The offset is taken in 32 bits (a start below the base wraps to a huge
    // offset) and compared in 64, so the end test itself can never wrap.
    uint64_t offset = static_cast<uint32_t>(start - base);
    uint32_t address = start;
    for (uint32_t i = 0; i < count; i++) {
        // Only whole words are decoded: a 10-byte file read from its base gives offsets 0 and 4,
        // then 8 + 4 > 10 ends the loop. Running out of bytes is not an error.
        if (offset + 4 > bytes.size()) break;
        const uint8_t* p = bytes.data() + offset;
        // Assembled little-endian whatever the host: 78 56 34 12 becomes 0x12345678. The top byte
        // is cast first because, promoted to int, a value of 0x80 or more would be shifted into
        // the sign bit.
        uint32_t word = p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
        std::printf("%08x: %08x  %s\n", address, word, mips::disasm(address, word).c_str());
        address += 4;
        offset += 4;
    }
    return 0;
}

// Returns 0 whether or not the disks differ; 1 means that one of them could not be loaded.
int cmd_diskdiff(const std::string& a, const std::string& b, bool ranges_only) {
    std::vector<uint8_t> da, db;
    std::string err;
    if (!load_raw_disk(a, da, &err) || !load_raw_disk(b, db, &err)) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    if (da.size() != db.size())
        std::printf("AVISO: tamaños distintos (%zu vs %zu); se compara lo común\n", da.size(), db.size());
    // Counts whole sectors present in both: sizes of 1300 and 1024 bytes give 2, and the tail is
    // not compared.
    uint32_t sectors = static_cast<uint32_t>(std::min(da.size(), db.size()) / 512);
    auto differs = [&](uint32_t s) {
        return std::memcmp(&da[size_t{s} * 512], &db[size_t{s} * 512], 512) != 0;
    };
    uint32_t total = 0;
    // The header has no increment because the body advances s, by one over an equal sector or past
    // a whole differing run. Differing sectors 5, 6, 7 and 9 give the runs 5-7 and 9-9 and a total
    // of 4.
    for (uint32_t s = 0; s < sectors;) {
        if (!differs(s)) {
            s++;
            continue;
        }
        uint32_t first = s;
        while (s < sectors && differs(s)) s++;
        uint32_t last = s - 1;
        total += s - first;
        if (ranges_only) {
            std::printf("%u-%u\n", first, last);
            continue;
        }
        std::printf("LBA %u-%u (%u sectores)\n", first, last, s - first);
        // Shows only the first 64 bytes of the run's first sector, so the A and B lines can look
        // identical when the difference lies further on.
        for (int off = 0; off < 0x40; off += 0x10) {
            std::printf("  A +%02x ", off);
            hexline(&da[size_t{first} * 512 + off]);
            std::printf("  B +%02x ", off);
            hexline(&db[size_t{first} * 512 + off]);
        }
    }
    if (!ranges_only) std::printf("Total: %u sectores distintos de %u\n", total, sectors);
    return 0;
}
