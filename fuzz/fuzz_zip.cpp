// Zip archives as the scanner and the installer read them, from a file:
// the entry list, the first bytes of CHD entries for their header, ROM
// entries whole into memory at their one accepted size, and every entry
// into a file under a size bound. What comes out has the listed size and
// CRC-32, or is refused; a refused extraction leaves no file behind.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_util.h"
#include "gamedata/chd.h"
#include "gamedata/checksum.h"
#include "gamedata/zip_reader.h"

namespace {

constexpr uint64_t kRomBytes = 524288;

bool ends_with_chd(std::string n) {
    for (char& c : n)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return n.size() >= 4 && n.compare(n.size() - 4, 4, ".chd") == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::fs::path path = fuzz::scratch() / "archive.zip";
    fuzz::write_file(path, data, size);
    ZipReader z;
    std::string err;
    if (!z.open(path, &err)) {
        FUZZ_CHECK(!err.empty() && z.entries.empty());
        std::vector<uint8_t> out;
        FUZZ_CHECK(!z.extract(0, out, &err) && err == "entrada inexistente");
        return 0;
    }
    const fuzz::fs::path file = fuzz::scratch() / "entry.bin";
    for (size_t i = 0; i < z.entries.size() && i < 32; ++i) {
        const ZipEntry e = z.entries[i];
        std::vector<uint8_t> out;
        if (ends_with_chd(e.name)) {
            ChdInfo info;
            if (z.read_prefix(i, 128, out, &err)) {
                FUZZ_CHECK(out.size() <= 128);
                chd_probe_memory(out.data(), out.size(), e.size, info, &err);
            }
        }
        if (z.extract(i, out, &err, e.size == kRomBytes ? kRomBytes : 0)) {
            FUZZ_CHECK(out.size() == e.size && crc32(out.data(), out.size(), 0) == e.crc);
        }
        std::error_code ec;
        fuzz::fs::remove(file, ec);
        // As the installer takes a CHD out, with a bound far above the input.
        const uint64_t bound = i % 2 ? kChdMaxFileBytes : 4096;
        if (z.extract_to_file(i, file, &err, bound)) {
            std::vector<uint8_t> got = fuzz::read_file(file);
            FUZZ_CHECK(got.size() == e.size && got.size() <= bound &&
                       crc32(got.data(), got.size(), 0) == e.crc);
        } else {
            FUZZ_CHECK(!fuzz::fs::exists(file));
        }
    }
    std::vector<uint8_t> out;
    FUZZ_CHECK(!z.extract(z.entries.size(), out, &err) && err == "entrada inexistente");
    return 0;
}
