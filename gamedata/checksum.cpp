/*
 * Computes checksums over memory and writes digests as hex text. CRC-32 is handed to zlib, while
 * SHA-1 is done here: update() cuts the input into 64-byte blocks and keeps the remainder in
 * buffer, block() mixes one block into h, and final() pads what is left and returns h as
 * big-endian bytes. Between update() calls, buffered stays below 64.
 */
#include "gamedata/checksum.h"

#include <zlib.h>

#include <cstring>

uint32_t crc32(const void* data, size_t length, uint32_t seed) {
    // zlib returns its initial value for a null pointer, so an empty piece with no data would
    // otherwise lose the running CRC.
    if (length == 0) return seed;
    return static_cast<uint32_t>(::crc32_z(seed, static_cast<const Bytef*>(data), length));
}

namespace {

inline uint32_t rol(uint32_t v, int n) {
    return (v << n) | (v >> (32 - n));
}

inline uint32_t load_be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

}  // namespace

Sha1::Sha1()
    : h{0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u}, buffer{}, buffered(0), total(0) {}

void Sha1::block(const uint8_t* p) {
    // Sixteen-word rolling schedule, rounds unrolled five at a time so the
    // working variables rotate by renaming instead of moving.
    uint32_t w[16];
    for (int i = 0; i < 16; ++i) w[i] = load_be32(p + 4 * i);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
// Computes the schedule word for round i and stores it over the one from sixteen rounds earlier,
// so it must be evaluated once per round and in round order.
#define ZV_W(i) (w[(i)&15] = rol(w[((i) + 13) & 15] ^ w[((i) + 8) & 15] ^ w[((i) + 2) & 15] ^ w[(i)&15], 1))
// wi appears exactly once here because ZV_W writes to w when it is expanded.
#define ZV_R(v, x, y, z, u, f, k, wi)  \
    u += rol(v, 5) + (f) + (k) + (wi); \
    x = rol(x, 30);
#define ZV_F1(x, y, z) (z ^ (x & (y ^ z)))
#define ZV_F2(x, y, z) (x ^ y ^ z)
#define ZV_F3(x, y, z) ((x & y) | (z & (x | y)))
#define ZV_FIVE(i, F, k, W)                       \
    ZV_R(a, b, c, d, e, F(b, c, d), k, W(i));     \
    ZV_R(e, a, b, c, d, F(a, b, c), k, W(i + 1)); \
    ZV_R(d, e, a, b, c, F(e, a, b), k, W(i + 2)); \
    ZV_R(c, d, e, a, b, F(d, e, a), k, W(i + 3)); \
    ZV_R(b, c, d, e, a, F(c, d, e), k, W(i + 4));
#define ZV_W0(i) w[i]
    ZV_FIVE(0, ZV_F1, 0x5A827999u, ZV_W0)
    ZV_FIVE(5, ZV_F1, 0x5A827999u, ZV_W0)
    ZV_FIVE(10, ZV_F1, 0x5A827999u, ZV_W0)
    ZV_R(a, b, c, d, e, ZV_F1(b, c, d), 0x5A827999u, w[15]);
    // From round 16 on, the words of the block are used up and each one is derived: ZV_W(16)
    // replaces w[0].
    ZV_R(e, a, b, c, d, ZV_F1(a, b, c), 0x5A827999u, ZV_W(16));
    ZV_R(d, e, a, b, c, ZV_F1(e, a, b), 0x5A827999u, ZV_W(17));
    ZV_R(c, d, e, a, b, ZV_F1(d, e, a), 0x5A827999u, ZV_W(18));
    ZV_R(b, c, d, e, a, ZV_F1(c, d, e), 0x5A827999u, ZV_W(19));
    ZV_FIVE(20, ZV_F2, 0x6ED9EBA1u, ZV_W)
    ZV_FIVE(25, ZV_F2, 0x6ED9EBA1u, ZV_W)
    ZV_FIVE(30, ZV_F2, 0x6ED9EBA1u, ZV_W)
    ZV_FIVE(35, ZV_F2, 0x6ED9EBA1u, ZV_W)
    ZV_FIVE(40, ZV_F3, 0x8F1BBCDCu, ZV_W)
    ZV_FIVE(45, ZV_F3, 0x8F1BBCDCu, ZV_W)
    ZV_FIVE(50, ZV_F3, 0x8F1BBCDCu, ZV_W)
    ZV_FIVE(55, ZV_F3, 0x8F1BBCDCu, ZV_W)
    ZV_FIVE(60, ZV_F2, 0xCA62C1D6u, ZV_W)
    ZV_FIVE(65, ZV_F2, 0xCA62C1D6u, ZV_W)
    ZV_FIVE(70, ZV_F2, 0xCA62C1D6u, ZV_W)
    ZV_FIVE(75, ZV_F2, 0xCA62C1D6u, ZV_W)
#undef ZV_W
#undef ZV_W0
#undef ZV_R
#undef ZV_F1
#undef ZV_F2
#undef ZV_F3
#undef ZV_FIVE
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

void Sha1::update(const void* data, size_t length) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    total += length;
    // A partial block from an earlier call comes first in the message, so it is filled up before
    // whole blocks are taken straight from the input.
    if (buffered > 0) {
        size_t take = 64 - buffered;
        if (take > length) take = length;
        std::memcpy(buffer + buffered, p, take);
        buffered += take;
        p += take;
        length -= take;
        if (buffered < 64) return;
        block(buffer);
        buffered = 0;
    }
    while (length >= 64) {
        block(p);
        p += 64;
        length -= 64;
    }
    if (length > 0) {
        std::memcpy(buffer, p, length);
        buffered = length;
    }
}

std::array<uint8_t, 20> Sha1::final() {
    uint64_t bits = total * 8;
    // There is room for this byte because buffered is at most 63 here.
    buffer[buffered++] = 0x80;
    // The last 8 bytes of a block hold the bit count. A 55-byte message still fits in one block; a
    // 56-byte one reaches 57 here and needs a second.
    if (buffered > 56) {
        std::memset(buffer + buffered, 0, 64 - buffered);
        block(buffer);
        buffered = 0;
    }
    std::memset(buffer + buffered, 0, 56 - buffered);
    // Big-endian bit count: a 3-byte message puts 24 in buffer[63].
    for (int i = 0; i < 8; ++i) buffer[56 + i] = uint8_t(bits >> (56 - 8 * i));
    block(buffer);
    buffered = 0;
    std::array<uint8_t, 20> out;
    for (int i = 0; i < 5; ++i) {
        out[4 * i] = uint8_t(h[i] >> 24);
        out[4 * i + 1] = uint8_t(h[i] >> 16);
        out[4 * i + 2] = uint8_t(h[i] >> 8);
        out[4 * i + 3] = uint8_t(h[i]);
    }
    return out;
}

std::string to_hex(std::span<const uint8_t> bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string s;
    s.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        s.push_back(kDigits[b >> 4]);
        s.push_back(kDigits[b & 15]);
    }
    return s;
}
