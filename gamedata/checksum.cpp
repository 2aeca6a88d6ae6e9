#include "gamedata/checksum.h"

#include <zlib.h>

#include <cstring>

uint32_t crc32(const void* data, size_t length, uint32_t seed) {
    if (length == 0) return seed;
    return static_cast<uint32_t>(::crc32_z(seed, static_cast<const Bytef*>(data), length));
}

namespace {

inline uint32_t rol(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

inline uint32_t load_be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

}  // namespace

Sha1::Sha1() : h{0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u}, buffer{}, buffered(0), total(0) {}

void Sha1::block(const uint8_t* p) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i) w[i] = load_be32(p + 4 * i);
    for (int i = 16; i < 80; ++i) w[i] = rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    auto step = [&](uint32_t f, uint32_t k, uint32_t wi) {
        uint32_t t = rol(a, 5) + f + e + k + wi;
        e = d;
        d = c;
        c = rol(b, 30);
        b = a;
        a = t;
    };
    for (int i = 0; i < 20; ++i) step((b & c) | (~b & d), 0x5A827999u, w[i]);
    for (int i = 20; i < 40; ++i) step(b ^ c ^ d, 0x6ED9EBA1u, w[i]);
    for (int i = 40; i < 60; ++i) step((b & c) | (b & d) | (c & d), 0x8F1BBCDCu, w[i]);
    for (int i = 60; i < 80; ++i) step(b ^ c ^ d, 0xCA62C1D6u, w[i]);
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

void Sha1::update(const void* data, size_t length) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    total += length;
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
    buffer[buffered++] = 0x80;
    if (buffered > 56) {
        std::memset(buffer + buffered, 0, 64 - buffered);
        block(buffer);
        buffered = 0;
    }
    std::memset(buffer + buffered, 0, 56 - buffered);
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
