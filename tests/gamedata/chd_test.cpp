#include "gamedata/chd.h"

#include "gamedata/checksum.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

const fs::path kShared = ZV_CHD_FIXTURES;

std::vector<uint8_t> slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), {});
}

void spit(const fs::path& p, const std::vector<uint8_t>& b) {
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

std::string sha1_of(const std::vector<uint8_t>& b) {
    Sha1 h;
    h.update(b.data(), b.size());
    return to_hex(h.final());
}

#define REQUIRE_SHARED()                                                                        \
    if (!fs::exists(kShared / "hd_default.chd"))                                                \
    GTEST_SKIP() << "the shared CHD images are not at " << kShared.string()                     \
                 << " (configure with -DZV_CHD_FIXTURES=<folder>)"

// Images made by an independent writer, one per codec set.
TEST(Chd, SharedImagesExtractToTheirSha1) {
    REQUIRE_SHARED();
    const std::string want = "4deae54dbbf08e2c539f7876df39fac3de21a9d6";
    const auto raw = slurp(kShared / "fixture.raw");
    for (const char* name : {"hd_default.chd", "hd_lzma.chd", "hd_zlib.chd", "hd_huff.chd", "hd_flac.chd",
                             "hd_zstd.chd", "hd_none.chd"}) {
        ChdInfo info;
        std::string err;
        ASSERT_TRUE(chd_probe(kShared / name, info, &err)) << name << ": " << err;
        EXPECT_EQ(info.version, 5u);
        EXPECT_EQ(info.logical_bytes, 2097152u);
        EXPECT_EQ(info.hunk_bytes, 4096u);
        std::vector<uint8_t> out;
        std::vector<double> fractions;
        bool ok = chd_extract(kShared / name, out, &err, [&](double f) { fractions.push_back(f); });
        if (std::string(name) == "hd_none.chd") {
            // Its header records no data SHA-1, so it can never be proved intact.
            EXPECT_FALSE(ok);
            EXPECT_EQ(err, "hd_none.chd está dañado (SHA1 no coincide)");
            EXPECT_TRUE(out.empty());
            continue;
        }
        EXPECT_EQ(info.sha1, want) << name;
        ASSERT_TRUE(ok) << name << ": " << err;
        EXPECT_EQ(sha1_of(out), want);
        EXPECT_TRUE(out == raw) << name;
        EXPECT_EQ(fractions, (std::vector<double>{0.0, 0.5, 1.0})) << name;
    }
}

}  // namespace
