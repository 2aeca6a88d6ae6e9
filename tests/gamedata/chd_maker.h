// Tiny CHD images written byte by byte, for the reader's tests: three hunks
// of 64 bytes in every map form the reader knows (versions 3 and 4 with
// raw or zlib hunks, version 5 with the plain map, and the compressed map
// with raw or zlib hunks), laid out as a writer would lay them, or with one
// hunk's map entry pointing where no hunk can be (into the header, into the
// map, past the end of the file). Header-only.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace chd_maker {

enum class Form { v3_raw, v3_zlib, v4_raw, v4_zlib, v5_plain, v5_raw, v5_zlib };
enum class Misplace { none, header, map, past_end };

inline const char* form_name(Form f) {
    const char* names[] = {"v3 raw", "v3 zlib", "v4 raw", "v4 zlib", "v5 plain", "v5 raw", "v5 zlib"};
    return names[int(f)];
}

constexpr uint32_t kHunk = 64;
constexpr int kHunks = 3;

// The hunks' data: an 8-byte pattern of its own in each hunk (so that
// deflate keeps a hunk shorter than itself), unlike any header or map.
inline std::vector<uint8_t> data() {
    std::vector<uint8_t> d(kHunk * kHunks);
    for (size_t i = 0; i < d.size(); ++i) d[i] = uint8_t(0xA0 + (i / kHunk) * 16 + i % 8);
    return d;
}

// The hunk whose entry a misplaced image moves: the compressed v5 map
// stores only the first hunk's offset, the others follow it.
inline int misplaced_hunk(Form f) {
    return f == Form::v5_raw || f == Form::v5_zlib ? 0 : 1;
}

namespace detail {

inline void put(std::vector<uint8_t>& b, size_t at, uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i, v >>= 8) b[at + size_t(i)] = uint8_t(v);
}
inline void append(std::vector<uint8_t>& b, uint64_t v, int n) {
    b.resize(b.size() + size_t(n));
    put(b, b.size() - size_t(n), v, n);
}

inline std::vector<uint8_t> deflate_raw(const uint8_t* p, size_t n) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::vector<uint8_t> out(deflateBound(&z, uLong(n)));
    z.next_in = const_cast<Bytef*>(p);
    z.avail_in = uInt(n);
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// CRC-16/CCITT-FALSE, bit by bit.
inline uint16_t crc16(const uint8_t* p, size_t n) {
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < n; ++i) {
        crc ^= uint16_t(p[i] << 8);
        for (int k = 0; k < 8; ++k) crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
    }
    return crc;
}

struct Bits {
    std::vector<uint8_t> bytes;
    int used = 8;
    void put(uint64_t v, int width) {
        for (int i = width - 1; i >= 0; --i) {
            if (used == 8) {
                bytes.push_back(0);
                used = 0;
            }
            if ((v >> i) & 1) bytes.back() |= uint8_t(0x80 >> used);
            ++used;
        }
    }
};

// SHA-1 of the data, written by hand so as not to lean on the reader's own.
inline void sha1(const std::vector<uint8_t>& m, uint8_t out[20]) {
    uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    std::vector<uint8_t> b = m;
    b.push_back(0x80);
    while (b.size() % 64 != 56) b.push_back(0);
    append(b, uint64_t(m.size()) * 8, 8);
    auto rol = [](uint32_t x, int s) { return (x << s) | (x >> (32 - s)); };
    for (size_t at = 0; at < b.size(); at += 64) {
        uint32_t w[80];
        for (int i = 0; i < 16; ++i)
            w[i] = uint32_t(b[at + 4 * i]) << 24 | uint32_t(b[at + 4 * i + 1]) << 16 |
                   uint32_t(b[at + 4 * i + 2]) << 8 | b[at + 4 * i + 3];
        for (int i = 16; i < 80; ++i) w[i] = rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        uint32_t a = h[0], bb = h[1], c = h[2], d = h[3], e = h[4];
        for (int i = 0; i < 80; ++i) {
            uint32_t f, k;
            if (i < 20) {
                f = (bb & c) | (~bb & d), k = 0x5A827999;
            } else if (i < 40) {
                f = bb ^ c ^ d, k = 0x6ED9EBA1;
            } else if (i < 60) {
                f = (bb & c) | (bb & d) | (c & d), k = 0x8F1BBCDC;
            } else {
                f = bb ^ c ^ d, k = 0xCA62C1D6;
            }
            uint32_t t = rol(a, 5) + f + e + k + w[i];
            e = d, d = c, c = rol(bb, 30), bb = a, a = t;
        }
        h[0] += a, h[1] += bb, h[2] += c, h[3] += d, h[4] += e;
    }
    for (int i = 0; i < 5; ++i)
        for (int k = 0; k < 4; ++k) out[4 * i + k] = uint8_t(h[i] >> (24 - 8 * k));
}

}  // namespace detail

// The image; `record_sha1` false leaves the header's data SHA-1 all zeros,
// as some writers of uncompressed images do.
inline std::vector<uint8_t> make(Form form, Misplace misplace, bool record_sha1) {
    using namespace detail;
    const std::vector<uint8_t> d = data();
    const bool zlib = form == Form::v3_zlib || form == Form::v4_zlib || form == Form::v5_zlib;
    std::vector<std::vector<uint8_t>> stored;  // each hunk as it lies in the file
    for (int i = 0; i < kHunks; ++i) {
        const uint8_t* h = d.data() + i * kHunk;
        stored.push_back(zlib ? deflate_raw(h, kHunk) : std::vector<uint8_t>(h, h + kHunk));
    }
    uint8_t sha[20] = {};
    if (record_sha1) sha1(d, sha);
    const int moved = misplaced_hunk(form);
    std::vector<uint8_t> f;

    if (form == Form::v3_raw || form == Form::v3_zlib || form == Form::v4_raw || form == Form::v4_zlib) {
        const bool v3 = form == Form::v3_raw || form == Form::v3_zlib;
        const uint32_t hlen = v3 ? 120 : 108;
        const uint64_t map_end = hlen + 16 * kHunks + 16;
        f.assign(hlen, 0);
        std::memcpy(f.data(), "MComprHD", 8);
        put(f, 8, hlen, 4);
        put(f, 12, v3 ? 3 : 4, 4);
        put(f, 20, zlib ? 1 : 0, 4);  // compression
        put(f, 24, kHunks, 4);
        put(f, 28, d.size(), 8);
        if (v3) {
            put(f, 76, kHunk, 4);
            std::memcpy(f.data() + 80, sha, 20);
        } else {
            put(f, 44, kHunk, 4);
            std::memcpy(f.data() + 88, sha, 20);
        }
        uint64_t pos = map_end, end = map_end;
        for (const auto& s : stored) end += s.size();
        for (int i = 0; i < kHunks; ++i) {
            uint64_t at = pos;
            if (i == moved && misplace == Misplace::header) at = 8;
            if (i == moved && misplace == Misplace::map) at = hlen + 4;
            if (i == moved && misplace == Misplace::past_end) at = end - stored[size_t(i)].size() / 2;
            append(f, at, 8);
            append(f, crc32(0, d.data() + i * kHunk, kHunk), 4);
            const uint32_t len = uint32_t(stored[size_t(i)].size());
            append(f, len & 0xFFFF, 2);
            append(f, len >> 16, 1);
            append(f, zlib ? 1 : 2, 1);
            pos += len;
        }
        const char cookie[] = "EndOfListCookie";
        f.insert(f.end(), cookie, cookie + 16);
        for (const auto& s : stored) f.insert(f.end(), s.begin(), s.end());
        return f;
    }

    // Version 5: the header, then (plain map) the map and the hunks on hunk
    // boundaries, or (compressed map) the hunks and the map at the end.
    f.assign(124, 0);
    std::memcpy(f.data(), "MComprHD", 8);
    put(f, 8, 124, 4);
    put(f, 12, 5, 4);
    if (form != Form::v5_plain) put(f, 16, 0x7A6C6962, 4);  // "zlib": the compressed map
    put(f, 32, d.size(), 8);
    put(f, 48, 0, 8);  // no metadata
    put(f, 56, kHunk, 4);
    put(f, 60, kHunk, 4);  // unit bytes
    std::memcpy(f.data() + 64, sha, 20);
    if (form == Form::v5_plain) {
        put(f, 40, 124, 8);
        const uint64_t first_block = (124 + 4 * kHunks + kHunk - 1) / kHunk;
        const uint64_t end_block = first_block + kHunks;
        for (int i = 0; i < kHunks; ++i) {
            uint64_t block = first_block + uint64_t(i);
            if (i == moved && misplace == Misplace::header) block = 1;  // bytes 64..127
            if (i == moved && misplace == Misplace::map) block = 2;     // the map is 124..135
            if (i == moved && misplace == Misplace::past_end) block = end_block;
            append(f, block, 4);
        }
        f.resize(first_block * kHunk, 0);
        for (const auto& s : stored) f.insert(f.end(), s.begin(), s.end());
        return f;
    }
    uint64_t first = 124, map_at = 124;
    for (const auto& s : stored) map_at += s.size();
    const uint64_t end = map_at + 16 + 64;  // the map stream below is shorter than 64 bytes
    if (misplace == Misplace::header) first = 8;
    if (misplace == Misplace::map) first = map_at + 4;
    if (misplace == Misplace::past_end) first = end;
    Bits bits;
    for (int s = 0; s < 16; ++s) bits.put(4, 4);  // every kind a 4-bit code: the code of s is s
    const int kind = zlib ? 0 : 4;
    for (int i = 0; i < kHunks; ++i) bits.put(uint64_t(kind), 4);
    std::vector<uint8_t> expanded;
    uint64_t at = first;
    for (int i = 0; i < kHunks; ++i) {
        const uint32_t len = uint32_t(stored[size_t(i)].size());
        const uint16_t c = crc16(d.data() + i * kHunk, kHunk);
        if (zlib) bits.put(len, 8);
        bits.put(c, 16);
        append(expanded, uint64_t(kind), 1);
        append(expanded, len, 3);
        append(expanded, at, 6);
        append(expanded, c, 2);
        at += len;
    }
    for (const auto& s : stored) f.insert(f.end(), s.begin(), s.end());
    put(f, 40, map_at, 8);
    append(f, bits.bytes.size(), 4);
    append(f, first, 6);
    append(f, crc16(expanded.data(), expanded.size()), 2);
    append(f, zlib ? 8 : 0, 1);  // length bits
    append(f, 0, 3);             // self and parent bits, reserved
    f.insert(f.end(), bits.bytes.begin(), bits.bytes.end());
    f.resize(end, 0);
    return f;
}

}  // namespace chd_maker
