/*
 * Checks crc32 and Sha1 against fixed vectors, then against reference sums read from a fixture
 * list. Both are fed whole and in pieces: crc32 carries its state in the value passed back as its
 * third argument, while Sha1 keeps it in the object between update calls until final. to_hex gives
 * the lowercase text that digests are compared as.
 */
#include "gamedata/checksum.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string sha1_hex(const std::string& s) {
    Sha1 h;
    h.update(s.data(), s.size());
    return to_hex(h.final());
}

TEST(Checksum, Crc32Vectors) {
    EXPECT_EQ(crc32("123456789", 9, 0), 0xcbf43926u);
    EXPECT_EQ(crc32("abc", 3, 0), 0x352441c2u);
    EXPECT_EQ(crc32("c", 1, crc32("ab", 2, 0)), 0x352441c2u);
    EXPECT_EQ(crc32("x", 0, 0x1234), 0x1234u);
    EXPECT_EQ(crc32("x", 0, 0), 0u);
}

TEST(Checksum, Sha1Vectors) {
    EXPECT_EQ(sha1_hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(sha1_hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // These 56 bytes plus the 0x80 marker and the 8-byte length make 65, so the padding spills
    // into a second 64-byte block.
    EXPECT_EQ(sha1_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    Sha1 h;
    h.update("a", 1);
    h.update("bc", 2);
    EXPECT_EQ(to_hex(h.final()), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // A million 'a' (FIPS 180 appendix), fed in odd pieces.
    Sha1 m;
    std::string a(1000, 'a');
    // 1000 pieces of 999 bytes and a last one of 1000 make 999000 + 1000 = 1000000 bytes.
    for (int i = 0; i < 1001; ++i) m.update(a.data(), i == 1000 ? 1000 : 999);
    EXPECT_EQ(to_hex(m.final()), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST(Checksum, ToHex) {
    const uint8_t b[] = {0x00, 0xab, 0xff};
    EXPECT_EQ(to_hex(b), "00abff");
    EXPECT_EQ(to_hex(std::span<const uint8_t>()), "");
}

// Buffers whose CRC-32 came from Python's zlib and SHA-1 from sha1sum,
// fed in random pieces (lengths around the 64-byte block edges included).
TEST(Checksum, RandomBuffersAgainstReferences) {
    std::ifstream refs("fixtures/checksum_refs.txt");
    ASSERT_TRUE(refs) << "fixtures/checksum_refs.txt missing";
    std::mt19937 rng(7);
    std::string name, crc_hex, sha_hex;
    int count = 0;
    while (refs >> name >> crc_hex >> sha_hex) {
        std::ifstream f("fixtures/" + name, std::ios::binary);
        std::vector<uint8_t> data((std::istreambuf_iterator<char>(f)), {});
        for (int round = 0; round < 4; ++round) {
            uint32_t crc = 0;
            Sha1 h;
            size_t pos = 0;
            while (pos < data.size()) {
                // Pieces are 0 to 2 bytes in round 0 and 0 to 199 after it; an empty one leaves
                // pos alone and must not change either sum.
                size_t piece = std::min<size_t>(data.size() - pos, rng() % (round == 0 ? 3 : 200));
                crc = crc32(data.data() + pos, piece, crc);
                h.update(data.data() + pos, piece);
                pos += piece;
            }
            char buf[16];
            std::snprintf(buf, sizeof buf, "%08x", crc);
            EXPECT_EQ(buf, crc_hex) << name;
            EXPECT_EQ(to_hex(h.final()), sha_hex) << name;
        }
        ++count;
    }
    // The loop ends quietly when the list runs short, so the count is what shows a truncated one.
    EXPECT_EQ(count, 10);
}

}  // namespace
