// Extraction speed of CHD images: for each image given, extracts it whole
// (repeating small images up to about 256 MB of output) and prints MB/s.
// Also the SHA-1 and CRC-32 speed over 128 MiB for reference.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gamedata/chd.h"
#include "gamedata/checksum.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

// gamedata_bench [--mb N] image...: N MiB hashed (default 128), and each
// image extracted until twice that much came out.
int main(int argc, char** argv) {
    size_t mib = 128;
    int first = 1;
    if (argc > 2 && std::string(argv[1]) == "--mb") {
        mib = size_t(std::max(1, std::atoi(argv[2])));
        first = 3;
    }
    const uint64_t extract_bytes = uint64_t(mib) << 21;
    std::vector<uint8_t> buf(mib << 20, 0x5A);
    auto t0 = std::chrono::steady_clock::now();
    Sha1 sha;
    sha.update(buf.data(), buf.size());
    (void)sha.final();
    std::printf("%-28s %8.1f MB/s\n", "sha1", buf.size() / 1e6 / seconds_since(t0));
    t0 = std::chrono::steady_clock::now();
    volatile uint32_t c = crc32(buf.data(), buf.size(), 0);
    (void)c;
    std::printf("%-28s %8.1f MB/s\n", "crc32", buf.size() / 1e6 / seconds_since(t0));
    buf = {};

    int failures = 0;
    for (int i = first; i < argc; ++i) {
        std::vector<uint8_t> out;
        std::string err;
        uint64_t bytes = 0;
        int rounds = 0;
        t0 = std::chrono::steady_clock::now();
        do {
            if (!chd_extract(argv[i], out, &err)) {
                std::printf("%-28s error: %s\n", fname(argv[i]).c_str(), err.c_str());
                ++failures;
                break;
            }
            bytes += out.size();
            ++rounds;
        } while (bytes < extract_bytes);
        if (rounds > 0 && bytes >= extract_bytes)
            std::printf("%-28s %8.1f MB/s  (%d x %.1f MB)\n", fname(argv[i]).c_str(),
                        bytes / 1e6 / seconds_since(t0), rounds, out.size() / 1e6);
    }
    return failures ? 1 : 0;
}
