// Fixtures for the installer and the data tool: ROM images forged to carry
// a known CRC-32, full-size disk images (sparse on disk), files and
// commands. Header-only; used by the game-data and the tool tests.
#pragma once

#include <sys/wait.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tests/common/test_files.h"

namespace fx {

namespace fs = std::filesystem;

constexpr size_t kRom = 524288;
constexpr uint64_t kDisk = 131076608;

inline uint32_t zcrc(const uint8_t* p, size_t n, uint32_t seed = 0) {
    return static_cast<uint32_t>(::crc32(seed, p, static_cast<uInt>(n)));
}

// Solves the last four bytes of `data` (at least four bytes long) so that
// its zlib CRC-32 is `target`. The CRC is affine in those 32 bits, so one
// Gaussian elimination over GF(2) gives them.
inline void forge_tail(std::vector<uint8_t>& data, uint32_t target) {
    const size_t n = data.size();
    const uint32_t prefix = zcrc(data.data(), n - 4);
    auto tail_crc = [&](uint32_t x) {
        uint8_t t[4] = {uint8_t(x), uint8_t(x >> 8), uint8_t(x >> 16), uint8_t(x >> 24)};
        return zcrc(t, 4, prefix);
    };
    const uint32_t c0 = tail_crc(0);
    // Rows: column j of the matrix is tail_crc(1<<j) ^ c0; solve M x = target ^ c0.
    uint32_t col[32];
    for (int j = 0; j < 32; j++) col[j] = tail_crc(1u << j) ^ c0;
    // Augmented rows over the 32 unknown bits.
    uint64_t row[32];
    uint32_t want = target ^ c0;
    for (int i = 0; i < 32; i++) {
        uint64_t r = 0;
        for (int j = 0; j < 32; j++) r |= uint64_t((col[j] >> i) & 1) << j;
        row[i] = r | (uint64_t((want >> i) & 1) << 32);
    }
    for (int j = 0, rank = 0; j < 32; j++) {
        int p = rank;
        while (p < 32 && !((row[p] >> j) & 1)) p++;
        if (p == 32) continue;
        std::swap(row[p], row[rank]);
        for (int i = 0; i < 32; i++)
            if (i != rank && ((row[i] >> j) & 1)) row[i] ^= row[rank];
        rank++;
    }
    uint32_t x = 0;
    for (int i = 0; i < 32; i++) {
        uint32_t lead = static_cast<uint32_t>(row[i]);
        if (lead) x |= uint32_t((row[i] >> 32) & 1) << __builtin_ctz(lead);
    }
    for (int k = 0; k < 4; k++) data[n - 4 + k] = uint8_t(x >> (8 * k));
}

// A 512 KiB image of seeded random bytes whose zlib CRC-32 is `target`.
inline std::vector<uint8_t> forged_rom(uint32_t seed, uint32_t target) {
    std::vector<uint8_t> rom(kRom);
    std::mt19937 rng(seed);
    for (auto& b : rom) b = static_cast<uint8_t>(rng());
    forge_tail(rom, target);
    return rom;
}

using test_files::fresh_dir;
using test_files::read_text;
using test_files::write_file;

// A disk image of `size` data bytes, sparse on disk: `head` at byte 0 (the
// sector 0 title) and a few marked sectors, zeros elsewhere; `prefix` (an
// "AG" line) goes in front of the data.
inline void write_disk(const fs::path& p, const std::string& head, uint64_t size = kDisk,
                       const std::string& prefix = "") {
    fs::create_directories(p.parent_path());
    {
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out << prefix << head;
        for (uint64_t lba : {uint64_t{1}, uint64_t{4096}, size / 512 / 2, size / 512 - 1}) {
            if (lba * 512 + 512 > size || lba == 0) continue;
            out.seekp(static_cast<std::streamoff>(prefix.size() + lba * 512));
            out << "sector " << lba << " of the fixture disk";
        }
    }
    fs::resize_file(p, prefix.size() + size);
}

struct Result {
    int code = -1;
    std::string out;
    std::string err;
};

// Runs a shell command line; stdout captured, stderr through a file.
inline Result run(const std::string& cmd) {
    static int counter = 0;
    fs::path errfile = test_files::temp_root() / ("run_stderr_" + std::to_string(counter++) + ".txt");
    Result r;
    FILE* p = popen((cmd + " 2>'" + errfile.string() + "'").c_str(), "r");
    if (!p) return r;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int status = pclose(p);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = read_text(errfile);
    fs::remove(errfile);
    return r;
}

// A shell word, single-quoted.
inline std::string q(const std::string& s) {
    std::string o = "'";
    for (char c : s) {
        if (c == '\'')
            o += "'\\''";
        else
            o += c;
    }
    return o + "'";
}
inline std::string q(const fs::path& p) {
    return q(p.string());
}

}  // namespace fx
