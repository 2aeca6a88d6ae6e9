// Disk images as plain files: the scanner's look at a file (raw, behind an
// "AG" line, CHD, zip, ROM) and Disk::probe and Disk::open as the board and
// the data tool load an image. An opened image has whole sectors from its
// data offset and a printable label; a refused one leaves the disk that
// was open before as it was.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "board/disk.h"
#include "fuzz/fuzz_util.h"
#include "gamedata/scan.h"

namespace {

struct Rig {
    Disk disk;  // an image opened before each input, with an overlay sector
    std::string base = (fuzz::scratch() / "base.img").string();
    Rig() {
        std::vector<uint8_t> image(8 * Disk::kSectorSize, 0x5A);
        std::memcpy(image.data(), "etiqueta\n", 9);
        fuzz::write_file(base, image);
    }
};

Rig& rig() {
    static Rig* r = new Rig;
    return *r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Rig& r = rig();
    const std::string path = (fuzz::scratch() / "image.img").string();
    fuzz::write_file(path, data, size);

    ScanResult scanned = scan({fuzz::fs::path(path)}, nullptr);
    if (scanned.disk) FUZZ_CHECK(scanned.disk->offset <= size);

    uint64_t offset = 0, file_size = 0;
    DiskGeometry geo;
    std::string err;
    const bool probed = Disk::probe(path, &offset, &geo, &file_size, &err);
    if (probed) FUZZ_CHECK(file_size == size && offset <= size);

    Disk& disk = r.disk;
    FUZZ_CHECK(disk.open(r.base, "", &err));
    uint8_t sector[Disk::kSectorSize];
    std::memset(sector, 0xC3, sizeof sector);
    FUZZ_CHECK(disk.write(2, sector));
    const std::vector<uint8_t> data_before = disk.data;
    const auto overlay_before = disk.overlay;
    const std::string label_before = disk.label;
    if (!disk.open(path, "", &err)) {
        FUZZ_CHECK(!err.empty());
        FUZZ_CHECK(disk.data == data_before && disk.overlay == overlay_before && disk.label == label_before);
        FUZZ_CHECK(disk.sector_count == 8);
        return 0;
    }
    FUZZ_CHECK(probed && disk.data_offset == offset);
    FUZZ_CHECK(disk.sector_count == (size - offset) / Disk::kSectorSize);
    FUZZ_CHECK(disk.data.size() == uint64_t{disk.sector_count} * Disk::kSectorSize);
    FUZZ_CHECK(disk.overlay.empty() && disk.label.size() <= 3 * Disk::kSectorSize);
    if (disk.sector_count > 0) {
        FUZZ_CHECK(disk.read(disk.sector_count - 1, sector));
        FUZZ_CHECK(std::memcmp(sector, data + size - (size - offset) % Disk::kSectorSize - Disk::kSectorSize,
                               Disk::kSectorSize) == 0);
    }
    FUZZ_CHECK(!disk.read(disk.sector_count, sector));
    return 0;
}
