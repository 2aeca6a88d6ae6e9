/*
 * Runs the CHD reader on whole images and checks the data, the header fields, the progress reports
 * and the error texts it gives back. Images come from a shared folder set at build time, from
 * fixtures/chd relative to the working directory, and from chd_maker, which builds them in memory.
 * Good images are probed and extracted, then compared with a raw copy or a known SHA-1. Damaged
 * ones are written to a scratch folder first, because extraction takes a path, and must fail with
 * the expected text and no partial output. The Spanish messages are compared literally, so
 * rewording one in the reader means changing it here too.
 */
#include "gamedata/chd.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "gamedata/chd_file.h"
#include "gamedata/checksum.h"
#include "tests/common/test_files.h"
#include "tests/gamedata/chd_maker.h"

namespace fs = std::filesystem;

namespace {

// Used for the images that live outside the source tree. Tests that need them either skip as a
// whole or leave out the single images that are not there.
const fs::path kShared = ZV_CHD_FIXTURES;

using test_files::read_bytes;
using test_files::scratch_dir;
using test_files::write_file;

// Gives the digest as a hex string, so it can be compared directly with the lowercase 40-digit
// values in the tests and in the .sha1 files.
std::string sha1_of(const std::vector<uint8_t>& b) {
    Sha1 h;
    h.update(b.data(), b.size());
    return to_hex(h.final());
}

// GTEST_SKIP returns from the function it stands in, so this belongs directly in a test body; in a
// helper it would only leave the helper. Only hd_default.chd is looked for: a folder that has it
// but lacks another image makes the test fail instead of skip.
#define REQUIRE_SHARED()                                                    \
    if (!fs::exists(kShared / "hd_default.chd"))                            \
    GTEST_SKIP() << "the shared CHD images are not at " << kShared.string() \
                 << " (configure with -DZV_CHD_FIXTURES=<folder>)"

// Images made by an independent writer, one per codec set.
TEST(Chd, SharedImagesExtractToTheirSha1) {
    REQUIRE_SHARED();
    const std::string want = "4deae54dbbf08e2c539f7876df39fac3de21a9d6";
    const auto raw = read_bytes(kShared / "fixture.raw");
    for (const char* name : {"hd_default.chd", "hd_lzma.chd", "hd_zlib.chd", "hd_huff.chd", "hd_flac.chd",
                             "hd_zstd.chd", "hd_none.chd"}) {
        ChdInfo info;
        std::string err;
        ASSERT_TRUE(chd_probe(kShared / name, info, &err)) << name << ": " << err;
        EXPECT_EQ(info.version, 5u);
        // 2097152 bytes in hunks of 4096 make 512 hunks, the count behind the progress values
        // expected below.
        EXPECT_EQ(info.logical_bytes, 2097152u);
        EXPECT_EQ(info.hunk_bytes, 4096u);
        std::vector<uint8_t> out;
        std::vector<double> fractions;
        bool ok = chd_extract(kShared / name, out, &err, [&](double f) { fractions.push_back(f); });
        // The uncompressed image's header records no data SHA-1 (all zeros).
        if (std::string(name) == "hd_none.chd")
            EXPECT_EQ(info.sha1, std::string(40, '0'));
        else
            EXPECT_EQ(info.sha1, want) << name;
        ASSERT_TRUE(ok) << name << ": " << err;
        EXPECT_EQ(sha1_of(out), want);
        EXPECT_TRUE(out == raw) << name;
        // These values fit one report per 256 hunks plus a closing one: hunk 0 of 512 gives 0.0,
        // hunk 256 gives 0.5, and the end gives 1.0.
        EXPECT_EQ(fractions, (std::vector<double>{0.0, 0.5, 1.0})) << name;
    }
}

// The uncompressed image, read hunk by hunk through the map.
TEST(Chd, UncompressedSharedImageHunkByHunk) {
    REQUIRE_SHARED();
    const auto raw = read_bytes(kShared / "fixture.raw");
    FILE* f = std::fopen((kShared / "hd_none.chd").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    ChdFile chd;
    // The calls build on each other: open reads from the FILE, load_map prepares the map, and
    // read_hunk looks hunks up in it. The test closes the FILE itself, after the last read.
    ASSERT_EQ(chd.open(f, kChdMaxLogicalBytes), ChdError::none);
    ASSERT_EQ(chd.load_map(), ChdError::none);
    std::vector<uint8_t> hunk(4096);
    // 512 hunks of 4096 bytes cover the whole raw file; the last one, 511, starts at byte 2093056.
    for (uint64_t i = 0; i < 512; ++i) {
        ASSERT_EQ(chd.read_hunk(i, hunk.data()), ChdError::none);
        ASSERT_TRUE(std::equal(hunk.begin(), hunk.end(), raw.begin() + long(i * 4096))) << i;
    }
    std::fclose(f);
}

// Versions 3 and 4 (mini, self, zlib and stored hunks) and v5 with a plain
// map, from our own writer, with a partial last hunk.
TEST(Chd, OwnWriterImages) {
    const fs::path dir = "fixtures/chd";
    const auto raw = read_bytes(dir / "small.raw");
    std::ifstream s(dir / "small.sha1");
    std::string want;
    s >> want;
    // A missing or empty .sha1 file leaves `want` empty, and this stops the test there with a
    // clear cause.
    ASSERT_EQ(want.size(), 40u);
    // Guards the fixture, not the reader: if small.raw were a multiple of 4096 long, the partial
    // last hunk would no longer be tested.
    ASSERT_NE(raw.size() % 4096, 0u);
    for (const char* name : {"v3.chd", "v4.chd", "v5zlib.chd", "v5plain.chd"}) {
        ChdInfo info;
        std::string err;
        ASSERT_TRUE(chd_probe(dir / name, info, &err)) << err;
        EXPECT_EQ(info.sha1, want) << name;
        EXPECT_EQ(info.logical_bytes, raw.size());
        std::vector<uint8_t> out;
        ASSERT_TRUE(chd_extract(dir / name, out, &err)) << name << ": " << err;
        // Vector equality compares lengths too, so padding left over from the partial last hunk
        // would fail here.
        EXPECT_TRUE(out == raw) << name;
    }
}

// The game's disk size through the size and geometry rules: 32,002 hunks,
// the last one partial.
TEST(Chd, FullSizeImage) {
    const fs::path dir = "fixtures/chd";
    std::ifstream s(dir / "full.chd.sha1");
    std::string want;
    s >> want;
    ASSERT_EQ(want.size(), 40u);
    std::vector<uint8_t> out;
    std::string err;
    size_t calls = 0;
    // Starts below zero so that a first report of 0.0 still counts as an increase.
    double last = -1;
    ASSERT_TRUE(chd_extract(dir / "full.chd", out, &err, [&](double f) {
        ++calls;
        EXPECT_GT(f, last);
        last = f;
    })) << err;
    // 32001 hunks of 4096 bytes are 131076096 bytes, and the last hunk adds only 512.
    EXPECT_EQ(out.size(), 131076608u);
    EXPECT_EQ(sha1_of(out), want);
    // At one report per 256 hunks, 32002 hunks give reports at hunks 0, 256, ... 32000, which is
    // 126, and the closing 1.0 is one more.
    EXPECT_EQ(calls, 126u + 1u);
    EXPECT_EQ(last, 1.0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), 15), "Zorvath Rampart");
}

TEST(Chd, ProbeMemoryAndNonChd) {
    const fs::path dir = "fixtures/chd";
    auto bytes = read_bytes(dir / "v5zlib.chd");
    ChdInfo info;
    std::string err;
    // The bytes at hand and the size of the whole file are separate arguments, so a caller can
    // probe from the first 128 bytes alone. That is enough for the 124-byte v5 header and the
    // 120-byte v3 one.
    ASSERT_TRUE(chd_probe_memory(bytes.data(), 128, bytes.size(), info, &err)) << err;
    EXPECT_EQ(info.version, 5u);
    // Seven bytes cannot even hold the 8-byte "MComprHD" signature.
    EXPECT_FALSE(chd_probe_memory(bytes.data(), 7, bytes.size(), info, &err));
    EXPECT_EQ(err, "no es un CHD válido (archivo demasiado corto)");
    // A v3 header needs 120 bytes.
    auto v3 = read_bytes(dir / "v3.chd");
    ASSERT_TRUE(chd_probe_memory(v3.data(), 128, v3.size(), info, &err)) << err;
    EXPECT_EQ(info.version, 3u);
    EXPECT_FALSE(chd_probe_memory(v3.data(), 119, v3.size(), info, &err));

    fs::path text = scratch_dir() / "zv_not_a.chd";
    // 300 bytes are more than any header needs, so the refusal must come from the signature and
    // not from the length.
    write_file(text, std::vector<uint8_t>(300, 'x'));
    EXPECT_FALSE(chd_probe(text, info, &err));
    EXPECT_EQ(err, "zv_not_a.chd no es un CHD válido (firma no válida)");
    std::vector<uint8_t> out{1, 2, 3};
    // Probing and extracting word the same cause differently, while a file that cannot be opened
    // gets one text from both. The messages carry the file name without its folder.
    EXPECT_FALSE(chd_extract(text, out, &err));
    EXPECT_EQ(err, "zv_not_a.chd no se pudo abrir como CHD (firma no válida)");
    EXPECT_FALSE(chd_extract(dir / "missing.chd", out, &err));
    EXPECT_EQ(err, "no se pudo abrir missing.chd");
    EXPECT_FALSE(chd_probe(dir / "missing.chd", info, &err));
    EXPECT_EQ(err, "no se pudo abrir missing.chd");
    fs::remove(text);
}

TEST(Chd, ChildNeedsItsParent) {
    REQUIRE_SHARED();
    ChdInfo info;
    std::string err;
    // The header can be read without the parent, so probing succeeds and only extraction is
    // refused.
    ASSERT_TRUE(chd_probe(kShared / "hd_child.chd", info, &err)) << err;
    EXPECT_EQ(info.sha1, "1b915b1fa4b44b66dc654387cdc07132c29714fc");
    std::vector<uint8_t> out;
    EXPECT_FALSE(chd_extract(kShared / "hd_child.chd", out, &err));
    EXPECT_EQ(err, "hd_child.chd no se pudo abrir como CHD (necesita un CHD padre)");
}

// Overwrites n bytes in place, most significant first, and never grows the vector, so at + n must
// lie within it. put_be(b, 56, 1u << 30, 4) stores 40 00 00 00 in bytes 56 to 59.
void put_be(std::vector<uint8_t>& b, size_t at, uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i, v >>= 8) b[at + size_t(i)] = uint8_t(v);
}

// The reverse of put_be. The patches use it to read the map's position from byte 40 of a v5
// header, so they hit the map wherever the image has it.
uint64_t get_be(const std::vector<uint8_t>& b, size_t at, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | b[at + size_t(i)];
    return v;
}

// Damaged copies: every one fails with a message and `out` empty.
TEST(Chd, DamagedImagesFailCleanly) {
    using Patch = void (*)(std::vector<uint8_t>&);
    // A patch captures nothing, which lets the lambdas convert to plain function pointers. With
    // `exact` false only the start of the message is compared, for damage whose block number or
    // precise cause is left open.
    struct Case {
        const char* base;  // shared image, or own image under fixtures/chd
        bool shared;
        Patch patch;
        const char* want;  // text after the file name
        bool exact;
    };
    // In the v5 patches, byte 32 holds the data size, 40 the map's position, 56 the hunk size and
    // 64 to 83 the data SHA-1. A compressed map opens with 16 bytes of its own: the stream length
    // at 0 and the map CRC at 10, so + 16 + 100 lands in the stream. In v4 the map starts at 108
    // with 16 bytes per entry: 108 + 3 * 16 + 8 is the CRC of hunk 3, and + 15 is an entry's type.
    const Case cases[] = {
        {"hd_zlib.chd", true, [](auto& b) { b[0xAC + 10] ^= 1; },
         " está dañado (bloque 0: el CRC del bloque no coincide)", true},
        {"hd_lzma.chd", true, [](auto& b) { b[b.size() / 2] ^= 0x40; }, " está dañado (bloque ", false},
        {"hd_flac.chd", true, [](auto& b) { b[b.size() / 2] ^= 0x40; }, " está dañado (bloque ", false},
        {"hd_huff.chd", true, [](auto& b) { b[b.size() / 2] ^= 0x40; }, " está dañado (bloque ", false},
        {"hd_zstd.chd", true, [](auto& b) { b[b.size() / 2] ^= 0x40; }, " está dañado (bloque ", false},
        {"hd_default.chd", true, [](auto& b) { b[get_be(b, 40, 8) + 16 + 100] ^= 0x10; },
         " no se pudo abrir como CHD (", false},
        {"hd_default.chd", true, [](auto& b) { b[get_be(b, 40, 8) + 10] ^= 0x01; },
         " no se pudo abrir como CHD (el CRC del mapa no coincide)", true},
        {"hd_default.chd", true, [](auto& b) { put_be(b, get_be(b, 40, 8), 0xFFFFFFF0, 4); },
         " no se pudo abrir como CHD (datos fuera del archivo)", true},
        {"hd_default.chd", true, [](auto& b) { b.resize(b.size() / 2); },
         " no se pudo abrir como CHD (datos fuera del archivo)", true},
        {"hd_none.chd", true, [](auto& b) { b.resize(b.size() / 2); }, " está dañado (bloque ", false},
        {"hd_default.chd", true, [](auto& b) { put_be(b, 32, 2 * 2097152, 8); },
         " no se pudo abrir como CHD (", false},
        {"hd_default.chd", true, [](auto& b) { put_be(b, 32, 2097152 - 4096, 8); },
         " no se pudo abrir como CHD (", false},
        {"hd_default.chd", true, [](auto& b) { put_be(b, 32, uint64_t(1) << 40, 8); },
         " no se pudo abrir como CHD (tamaños fuera de los límites)", true},
        {"hd_default.chd", true, [](auto& b) { put_be(b, 56, 0, 4); },
         " está dañado (CHD inconsistente: bloques y tamaño no cuadran)", true},
        {"hd_default.chd", true, [](auto& b) { put_be(b, 56, 1u << 30, 4); },
         " no se pudo abrir como CHD (tamaños fuera de los límites)", true},
        {"hd_default.chd", true, [](auto& b) { put_be(b, 16, 0x63647A6C, 4); }, " está dañado (bloque ",
         false},
        {"hd_default.chd", true, [](auto& b) { b[70] ^= 1; }, " está dañado (SHA1 no coincide)", true},
        {"v3.chd", false, [](auto& b) { put_be(b, 24, 1, 4); },
         " está dañado (CHD inconsistente: bloques y tamaño no cuadran)", true},
        {"v3.chd", false, [](auto& b) { put_be(b, 24, 0, 4); },
         " está dañado (CHD inconsistente: bloques y tamaño no cuadran)", true},
        {"v3.chd", false, [](auto& b) { put_be(b, 24, 0xFFFFFFFF, 4); },
         " no se pudo abrir como CHD (tamaños fuera de los límites)", true},
        {"v3.chd", false, [](auto& b) { put_be(b, 16, 1, 4); },
         " no se pudo abrir como CHD (necesita un CHD padre)", true},
        {"v4.chd", false, [](auto& b) { b[108 + 12 * 16] ^= 1; },
         " no se pudo abrir como CHD (mapa de bloques dañado)", true},
        {"v4.chd", false, [](auto& b) { b[108 + 3 * 16 + 8] ^= 1; },
         " está dañado (bloque 3: el CRC del bloque no coincide)", true},
        {"v4.chd", false, [](auto& b) { b[108 + 0 * 16 + 15] = 6; },
         " no se pudo abrir como CHD (mapa de bloques dañado)", true},
        {"v4.chd", false,
         [](auto& b) {
             // Entry 4 gets 4 as its offset and 4 as its type, which makes hunk 4 a reference to
             // itself, so there is no data it could be resolved to.
             put_be(b, 108 + 4 * 16, 4, 8);
             b[108 + 4 * 16 + 15] = 4;
         },
         " no se pudo abrir como CHD (referencia a un bloque no válida)", true},
        {"v4.chd", false, [](auto& b) { b.erase(b.end() - 100, b.end()); }, " está dañado (bloque ", false},
        {"v5plain.chd", false, [](auto& b) { put_be(b, 124 + 48, 0x7FFFFFFF, 4); },
         " está dañado (bloque 0: datos fuera del archivo)", true},
        // Written that way: its first hunk is a zlib stream longer than a
        // hunk (stored blocks), which would overrun the hunk buffer; the
        // stream itself and every checksum are right.
        {"v5long.chd", false, [](auto&) {}, " no se pudo abrir como CHD (mapa de bloques dañado)", true},
        {"v5plain.chd", false, [](auto& b) { put_be(b, 40, 100, 8); },
         " no se pudo abrir como CHD (cabecera no válida)", true},
    };
    const fs::path tmp = scratch_dir() / "zv_chd_damaged";
    fs::create_directories(tmp);
    int n = 0;
    for (const Case& c : cases) {
        // Counted before the skip below, so a case number in a failure matches the table position
        // even when shared images are absent.
        ++n;
        if (c.shared && !fs::exists(kShared / c.base)) continue;
        auto bytes = read_bytes(c.shared ? kShared / c.base : fs::path("fixtures/chd") / c.base);
        ASSERT_FALSE(bytes.empty()) << c.base;
        c.patch(bytes);
        const std::string name = "case" + std::to_string(n) + ".chd";
        write_file(tmp / name, bytes);
        ChdInfo info;
        std::string err;
        // The result is ignored because damage behind the header may leave the probe successful;
        // `err` is judged only after the extraction.
        chd_probe(tmp / name, info, &err);
        std::vector<uint8_t> out{9};
        EXPECT_FALSE(chd_extract(tmp / name, out, &err)) << "case " << n;
        if (c.exact)
            EXPECT_EQ(err, name + c.want) << "case " << n;
        else
            EXPECT_EQ(err.rfind(name + c.want, 0), 0u) << "case " << n << ": " << err;
        // A refusal may leave `out` as it was or empty it, but must not leave part of the data
        // there.
        EXPECT_TRUE(out.empty() || out == std::vector<uint8_t>{9}) << "case " << n;
    }
    fs::remove_all(tmp);
}

// A hunk whose map entry points into the header, into the map or past the
// end of the file, in every map form: refused with the hunk named, whether
// or not the header records the data's SHA-1 (without one nothing else
// would tell the header's own bytes from the data). The same images laid
// out as a writer lays them give their data.
TEST(Chd, HunksOutOfPlaceAreRefused) {
    using namespace chd_maker;
    const fs::path tmp = scratch_dir() / "zv_chd_out_of_place";
    fs::create_directories(tmp);
    const struct {
        Misplace where;
        const char* why;
    } places[] = {
        {Misplace::header, "datos dentro de la cabecera o del mapa"},
        {Misplace::map, "datos dentro de la cabecera o del mapa"},
        {Misplace::past_end, "datos fuera del archivo"},
    };
    for (Form form : {Form::v3_raw, Form::v3_zlib, Form::v4_raw, Form::v4_zlib, Form::v5_plain, Form::v5_raw,
                      Form::v5_zlib}) {
        for (bool sha1 : {false, true}) {
            SCOPED_TRACE(std::string(form_name(form)) + (sha1 ? ", data SHA-1 recorded" : ", no data SHA-1"));
            std::vector<uint8_t> out;
            std::string err;
            write_file(tmp / "laid_out.chd", make(form, Misplace::none, sha1));
            ASSERT_TRUE(chd_extract(tmp / "laid_out.chd", out, &err)) << err;
            EXPECT_TRUE(out == data());
            for (const auto& p : places) {
                // For past_end in the plain v5 map, the hunks start at block 3 and the moved entry
                // says block 6: byte 384, exactly the file's length. In v3 and v4 the moved hunk
                // begins inside the file and only its second half runs over the end.
                write_file(tmp / "moved.chd", make(form, p.where, sha1));
                const std::string want =
                    "está dañado (bloque " + std::to_string(misplaced_hunk(form)) + ": " + p.why + ")";
                // `out` still holds the good image's data from above, so it is reset to a marker
                // that a refused extraction must leave alone.
                out = {9};
                EXPECT_FALSE(chd_extract(tmp / "moved.chd", out, &err));
                EXPECT_EQ(err, "moved.chd " + want);
                EXPECT_TRUE(out == std::vector<uint8_t>{9}) << "refused before a hunk is read";
                // The scanner's check says the same.
                EXPECT_FALSE(chd_check(tmp / "moved.chd", &err));
                // chd_check gives the reason without the file name that chd_extract puts in front.
                EXPECT_EQ(err, want);
            }
        }
    }
    fs::remove_all(tmp);
}

// Random single-byte damage anywhere (header, map, hunks): a failure or, for
// bytes the reader ignores, the intact data; never anything else.
TEST(Chd, RandomDamageNeverYieldsWrongData) {
    std::vector<fs::path> images = {"fixtures/chd/v3.chd", "fixtures/chd/v4.chd", "fixtures/chd/v5zlib.chd"};
    for (const char* n : {"hd_default.chd", "hd_huff.chd", "hd_flac.chd"})
        if (fs::exists(kShared / n)) images.push_back(kShared / n);
    // Text that is not a number gives 0 rounds, and then only the undamaged images are extracted.
    const int rounds = std::getenv("ZV_CHD_FUZZ_ROUNDS") ? std::atoi(std::getenv("ZV_CHD_FUZZ_ROUNDS")) : 40;
    const fs::path tmp = scratch_dir() / "zv_chd_fuzz.chd";
    // With a fixed seed and plain remainders, the same images and rounds get the same damage on
    // each run, so a failure can be repeated. The own images come first, so their damage does not
    // depend on which shared ones exist.
    std::mt19937 rng(2105);
    for (const fs::path& img : images) {
        const auto clean = read_bytes(img);
        std::vector<uint8_t> good;
        ASSERT_TRUE(chd_extract(img, good, nullptr)) << img;
        for (int r = 0; r < rounds; ++r) {
            auto bytes = clean;
            // Half of the hits in the first 4 KiB and the last 2 KiB, where
            // the header and the maps are.
            size_t at = rng() % bytes.size();
            // Even rounds keep the position drawn from the whole file, rounds 1, 5, 9 ... hit the
            // start and rounds 3, 7, 11 ... the end. The default 40 rounds split into 20, 10 and
            // 10. The draw from the end needs an image of at least 2048 bytes.
            if (r % 2)
                at = (r % 4 == 1) ? rng() % std::min<size_t>(4096, bytes.size())
                                  : bytes.size() - 1 - rng() % 2048;
            // The mask runs from 1 to 255 and is never 0, so the byte really changes.
            bytes[at] ^= uint8_t(1 + rng() % 255);
            write_file(tmp, bytes);
            std::vector<uint8_t> out;
            std::string err;
            ChdInfo info;
            chd_probe(tmp, info, &err);
            // `out` is new in each round, and damage may show only after some hunks are decoded;
            // the data gathered until then must be gone when the extraction fails.
            if (chd_extract(tmp, out, &err))
                EXPECT_TRUE(out == good) << img << " byte " << at;
            else
                EXPECT_TRUE(out.empty()) << img << " byte " << at;
        }
    }
    fs::remove(tmp);
}

}  // namespace
