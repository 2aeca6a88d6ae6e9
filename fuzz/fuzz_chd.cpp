// CHD images as the scanner and the installer read them: the header from
// the first 128 bytes held in memory (chd_probe_memory, as for a zip entry),
// the same from the file (chd_probe), and the whole image decompressed and
// proved (chd_extract). The two probes agree; an extraction gives exactly
// the logical size with the recorded SHA-1, or nothing; and a header byte
// that no reader uses (a checksum of other data) changes nothing, so no
// hunk is ever read from the header.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_util.h"
#include "gamedata/chd.h"
#include "gamedata/checksum.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ChdInfo mem, file;
    std::string err;
    bool mem_ok = chd_probe_memory(data, size < 128 ? size : 128, size, mem, &err);
    FUZZ_CHECK(mem_ok || !err.empty());

    const std::string path = (fuzz::scratch() / "image.chd").string();
    fuzz::write_file(path, data, size);
    bool file_ok = chd_probe(path, file, &err);
    FUZZ_CHECK(file_ok == mem_ok);
    if (file_ok) {
        FUZZ_CHECK(file.version == mem.version && file.logical_bytes == mem.logical_bytes &&
                   file.hunk_bytes == mem.hunk_bytes && file.sha1 == mem.sha1);
    }

    std::vector<uint8_t> out{1, 2, 3};
    double last = -1;
    bool ok = chd_extract(path, out, &err, [&](double f) {
        FUZZ_CHECK(f >= 0 && f <= 1 && f >= last);
        last = f;
    });
    if (!ok) {
        FUZZ_CHECK(!err.empty());
        FUZZ_CHECK(out.empty() || out == std::vector<uint8_t>{1, 2, 3});
        return 0;
    }
    FUZZ_CHECK(file_ok && out.size() == file.logical_bytes && last == 1.0);
    Sha1 sha;
    sha.update(out.data(), out.size());
    FUZZ_CHECK(file.sha1 == std::string(40, '0') || to_hex(sha.final()) == file.sha1);

    // The first byte of the MD5s (version 3) or of the overall SHA-1
    // (versions 4 and 5), flipped.
    const size_t unused = file.version == 3 ? 44 : file.version == 4 ? 48 : 84;
    std::vector<uint8_t> changed(data, data + size);
    changed[unused] ^= 0xFF;
    fuzz::write_file(path, changed.data(), changed.size());
    std::vector<uint8_t> again;
    FUZZ_CHECK(chd_extract(path, again, &err) && again == out);
    return 0;
}
