// The disk overlay file ("ZV1OVL01") loaded by Disk::open beside a small
// image: the loader never changes or loses the file it was given (a file it
// cannot use stays, under its name or set aside), every loaded sector reads
// back, and a flush followed by a new open gives the same overlay.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "board/disk.h"
#include "fuzz/fuzz_util.h"

namespace {

constexpr uint32_t kSectors = 64;

const std::string& image_path() {
    static const std::string path = [] {
        std::vector<uint8_t> image(size_t{kSectors} * Disk::kSectorSize);
        for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 7 + i / 512);
        std::string p = (fuzz::scratch() / "disk.img").string();
        fuzz::write_file(p, image);
        return p;
    }();
    return path;
}

// Whether some file in `dir` holds exactly `bytes`.
bool kept_somewhere(const fuzz::fs::path& dir, const uint8_t* bytes, size_t size) {
    for (const auto& e : fuzz::fs::directory_iterator(dir)) {
        if (!e.is_regular_file() || e.file_size() != size) continue;
        std::vector<uint8_t> got = fuzz::read_file(e.path());
        if (size == 0 || std::memcmp(got.data(), bytes, size) == 0) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& image = image_path();
    const fuzz::fs::path dir = fuzz::scratch() / "ovl";
    fuzz::fs::remove_all(dir);
    fuzz::fs::create_directories(dir);
    const std::string ovl = (dir / "zv.ovl").string();
    fuzz::write_file(ovl, data, size);

    Disk disk;
    std::string err;
    FUZZ_CHECK(disk.open(image, ovl, &err));
    FUZZ_CHECK(kept_somewhere(dir, data, size));
    FUZZ_CHECK(disk.sector_count == kSectors);
    uint8_t sector[Disk::kSectorSize];
    for (const auto& [lba, bytes] : disk.overlay) {
        FUZZ_CHECK(bytes.size() == Disk::kSectorSize);
        if (lba < kSectors) {
            FUZZ_CHECK(disk.read(lba, sector));
            FUZZ_CHECK(std::memcmp(sector, bytes.data(), Disk::kSectorSize) == 0);
        }
    }
    FUZZ_CHECK(!disk.read(kSectors, sector));

    // Written out and read back: the same sectors.
    const std::string out = (fuzz::scratch() / "out.ovl").string();
    fuzz::fs::remove(out);
    disk.overlay_path = out;
    disk.dirty = true;
    FUZZ_CHECK(disk.flush_overlay(&err));
    Disk again;
    FUZZ_CHECK(again.open(image, out, &err));
    FUZZ_CHECK(again.overlay == disk.overlay);
    return 0;
}
