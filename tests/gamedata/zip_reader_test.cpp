/*
 * Checks ZipReader against archives under fixtures/zips: what it lists, what it extracts to memory
 * or to a file, and the error text it gives when it can't. A test opens an archive, turns an entry
 * name into an index with find_entry, and passes that index to extract, extract_to_file or
 * read_prefix. The expected messages are Spanish, so they match only while that is the message
 * language. File targets go to the scratch folder.
 */
#include "gamedata/zip_reader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "gamedata/checksum.h"
#include "gamedata/messages.h"
#include "gamedata/stop_request.h"
#include "tests/common/test_files.h"

namespace fs = std::filesystem;

namespace {

// A relative path: the tests must run from the directory that holds fixtures.
const fs::path kDir = "fixtures/zips";

using test_files::read_bytes;
using test_files::scratch_dir;
using test_files::write_file;

// Turns each pair of hex digits into one byte, so "6162" gives "ab". An odd last digit is dropped,
// and a pair that doesn't start with a hex digit makes std::stoi throw.
std::string unhex(const std::string& h) {
    std::string s;
    for (size_t i = 0; i + 1 < h.size(); i += 2) s.push_back(char(std::stoi(h.substr(i, 2), nullptr, 16)));
    return s;
}

// Gives the first entry with exactly these bytes as its name. A missing name marks the test as
// failed but doesn't end it: the caller goes on with the largest size_t, an index past the end of
// the list.
size_t find_entry(const ZipReader& z, const std::string& name) {
    for (size_t i = 0; i < z.entries.size(); ++i)
        if (z.entries[i].name == name) return i;
    ADD_FAILURE() << "no entry " << name;
    return size_t(-1);
}

// Names (raw bytes), sizes and CRCs as Python's zipfile lists them, for
// archives made by zipfile and by the zip program.
TEST(ZipReader, ListsLikePythonZipfile) {
    std::ifstream lst(kDir / "listing.txt");
    ASSERT_TRUE(lst);
    std::map<std::string, std::vector<ZipEntry>> want;
    std::string line;
    // Each line holds four fields split by tabs: archive, name in hex, size in decimal, CRC in
    // hex. Hex lets a name hold any byte, even a tab.
    while (std::getline(lst, line)) {
        std::istringstream ss(line);
        std::string arc, name, size, crc;
        std::getline(ss, arc, '\t');
        std::getline(ss, name, '\t');
        std::getline(ss, size, '\t');
        std::getline(ss, crc, '\t');
        // Entries keep the order of the listing, because they are compared with the reader's index
        // by index.
        want[arc].push_back({unhex(name), std::stoull(size), uint32_t(std::stoul(crc, nullptr, 16))});
    }
    // An archive without entries has no line in the listing, so it is added here with an empty
    // list.
    want.try_emplace("empty.zip");
    // Two listed archives and the empty one. Without this count, a listing that lost its lines
    // would leave the loop little to compare and the test would still pass.
    ASSERT_EQ(want.size(), 3u);
    for (const auto& [arc, entries] : want) {
        ZipReader z;
        std::string err;
        ASSERT_TRUE(z.open(kDir / arc, &err)) << err;
        EXPECT_EQ(z.name, arc);
        // Must end the test on a mismatch, since the loop below indexes both lists up to the
        // expected size.
        ASSERT_EQ(z.entries.size(), entries.size()) << arc;
        for (size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(z.entries[i].name, entries[i].name) << arc;
            EXPECT_EQ(z.entries[i].size, entries[i].size) << arc << " " << entries[i].name;
            EXPECT_EQ(z.entries[i].crc, entries[i].crc) << arc << " " << entries[i].name;
        }
    }
}

TEST(ZipReader, ExtractsStoredAndDeflatedEntries) {
    const auto rom = read_bytes(kDir / "src/rom.bin");
    const auto text = read_bytes(kDir / "src/text.txt");
    struct Case {
        const char* arc;
        const char* entry;
        // Points at the vectors read above, which outlive the loop.
        const std::vector<uint8_t>* want;
    } cases[] = {
        {"py.zip", "u98.bin", &rom},
        {"py.zip", "snd/u10.bin", &rom},
        {"py.zip", "canci\xc3\xb3n.txt", &text},
        {"cli.zip", "rom.bin", &rom},
        {"cli.zip", "sub/a\xc3\xb1o.txt", &text},
    };
    for (const auto& c : cases) {
        ZipReader z;
        ASSERT_TRUE(z.open(kDir / c.arc, nullptr));
        size_t i = find_entry(z, c.entry);
        std::vector<uint8_t> out(2000000, 0xAA);  // more than the entry: must shrink
        std::string err;
        ASSERT_TRUE(z.extract(i, out, &err)) << c.arc << " " << c.entry << ": " << err;
        EXPECT_TRUE(out == *c.want) << c.arc << " " << c.entry;
        fs::path tmp = scratch_dir() / "zv_zip_extract.bin";
        // The bound is the entry's own size, which is still allowed.
        ASSERT_TRUE(z.extract_to_file(i, tmp, &err, c.want->size())) << err;
        EXPECT_TRUE(read_bytes(tmp) == *c.want);
        fs::remove(tmp);
    }
}

TEST(ZipReader, ReadPrefix) {
    ZipReader z;
    ASSERT_TRUE(z.open(kDir / "py.zip", nullptr));
    std::vector<uint8_t> out;
    // 128 is a maximum: this entry is shorter or equal and comes back whole.
    ASSERT_TRUE(z.read_prefix(find_entry(z, "small.txt"), 128, out, nullptr));
    EXPECT_EQ(out, read_bytes(kDir / "src/small.txt"));
    // The same vector is used again, so the previous contents must be replaced, not added to.
    ASSERT_TRUE(z.read_prefix(find_entry(z, "snd/u10.bin"), 128, out, nullptr));
    auto rom = read_bytes(kDir / "src/rom.bin");
    EXPECT_TRUE(std::equal(out.begin(), out.end(), rom.begin()));
    // Needed beside the comparison above, which an empty result would also pass.
    EXPECT_EQ(out.size(), 128u);
}

TEST(ZipReader, ExactSizeWhenReadAsRom) {
    ZipReader z;
    ASSERT_TRUE(z.open(kDir / "py.zip", nullptr));
    std::vector<uint8_t> out;
    std::string err;
    // The last argument is the exact size the entry must have; any other size is reported as
    // damage, as for small.txt below.
    EXPECT_TRUE(z.extract(find_entry(z, "u98.bin"), out, &err, 524288)) << err;
    EXPECT_FALSE(z.extract(find_entry(z, "small.txt"), out, &err, 524288));
    EXPECT_EQ(err, "py.zip \u203a small.txt: dañado (tamaño no válido)");
}

TEST(ZipReader, OpenFailures) {
    struct Case {
        const char* file;
        std::string want_prefix;
    } cases[] = {
        {"missing.zip", "no se pudo abrir missing.zip"},
        {"x.zip", "x.zip no es un zip válido o está incompleto ("},
        {"truncated.zip", "truncated.zip no es un zip válido o está incompleto ("},
    };
    for (const auto& c : cases) {
        ZipReader z;
        std::string err;
        EXPECT_FALSE(z.open(kDir / c.file, &err)) << c.file;
        // Searching backwards from position 0 can match only at the start, so this is a "starts
        // with" test.
        EXPECT_EQ(err.rfind(c.want_prefix, 0), 0u) << err;
        // An expected text that ends in "(" is followed by a reason whose wording is left open;
        // only the closing bracket is checked.
        if (c.want_prefix.back() == '(') {
            EXPECT_EQ(err.back(), ')') << err;
        }
        // A failed open leaves no entries, so even index 0 is out of range for the calls below.
        EXPECT_TRUE(z.entries.empty());
        std::vector<uint8_t> out;
        EXPECT_FALSE(z.extract(0, out, &err));
        EXPECT_EQ(err, "entrada inexistente");
        EXPECT_FALSE(z.read_prefix(0, 128, out, &err));
        EXPECT_EQ(err, "entrada inexistente");
    }
    // An archive with no entries is valid, unlike those above, yet reading index 0 gives the same
    // error.
    ZipReader z;
    ASSERT_TRUE(z.open(kDir / "empty.zip", nullptr));
    EXPECT_TRUE(z.entries.empty());
    std::vector<uint8_t> out;
    std::string err;
    EXPECT_FALSE(z.extract(0, out, &err));
    EXPECT_EQ(err, "entrada inexistente");
}

// One flipped data byte: an error, never data; the file target is removed.
TEST(ZipReader, DamagedEntriesAreErrors) {
    struct Case {
        const char* arc;
        const char* entry;
    } cases[] = {
        {"flip_stored.zip", "u98.bin"}, {"flip_deflated.zip", "snd/u10.bin"}, {"huge.zip", "small.txt"}};
    for (const auto& c : cases) {
        ZipReader z;
        std::string err;
        // Opening succeeds: the damage shows only when the entry itself is read.
        ASSERT_TRUE(z.open(kDir / c.arc, &err)) << err;
        size_t i = find_entry(z, c.entry);
        std::vector<uint8_t> out;
        EXPECT_FALSE(z.extract(i, out, &err)) << c.arc;
        std::string head = std::string(c.arc) + " \u203a " + c.entry + ": dañado (";
        EXPECT_EQ(err.rfind(head, 0), 0u) << err;
        fs::path tmp = scratch_dir() / "zv_zip_damaged.bin";
        // The bound of 2^40 bytes is far above the entry's size, so the failure comes from the
        // extraction and not from the size check.
        EXPECT_FALSE(z.extract_to_file(i, tmp, &err, uint64_t(1) << 40)) << c.arc;
        EXPECT_EQ(err.rfind(std::string(c.arc) + " \u203a " + c.entry + ": no se pudo extraer (", 0), 0u)
            << err;
        EXPECT_FALSE(fs::exists(tmp));
    }
}

// An entry encrypted with a password (by the zip program) is told as such
// by every way of reading it, never as damaged, and leaves no file behind.
TEST(ZipReader, EncryptedEntriesAreToldAsSuch) {
    ZipReader z;
    std::string err;
    // The archive opens normally; encryption is reported per entry, on reading it.
    ASSERT_TRUE(z.open(kDir / "encrypted.zip", &err)) << err;
    for (const char* entry : {"rom.bin", "sub/a\u00f1o.txt"}) {
        SCOPED_TRACE(entry);
        const size_t i = find_entry(z, entry);
        const std::string want =
            std::string("encrypted.zip \u203a ") + entry + ": cifrado con contraseña, no se puede leer";
        std::vector<uint8_t> out;
        EXPECT_FALSE(z.extract(i, out, &err));
        EXPECT_EQ(err, want);
        fs::path tmp = scratch_dir() / "zv_zip_encrypted.bin";
        EXPECT_FALSE(z.extract_to_file(i, tmp, &err, uint64_t(1) << 40));
        EXPECT_EQ(err, want);
        EXPECT_FALSE(fs::exists(tmp));
        EXPECT_FALSE(z.read_prefix(i, 128, out, &err));
        EXPECT_EQ(err, want);
    }
}

// A stop request (a signal to the data tool) ends a copy within its first
// piece: into a file, which is removed, or into memory.
TEST(ZipReader, StopRequestEndsTheCopy) {
    ZipReader z;
    ASSERT_TRUE(z.open(kDir / "py.zip", nullptr));
    const size_t i = find_entry(z, "snd/u10.bin");
    const fs::path tmp = scratch_dir() / "zv_zip_stopped.bin";
    std::string err;
    std::vector<uint8_t> out;
    // The stop request belongs to no reader, so one left set would also interrupt later tests in
    // this process.
    struct Cleared {
        ~Cleared() { clear_stop(); }
    } cleared;  // also when an assertion ends the test early
    // Set before the copy starts, so the result doesn't depend on timing or on a second thread.
    request_stop(0);
    EXPECT_FALSE(z.extract_to_file(i, tmp, &err, 524288));
    EXPECT_EQ(err, "py.zip \u203a snd/u10.bin: interrumpido");
    EXPECT_FALSE(fs::exists(tmp));
    EXPECT_FALSE(z.extract(i, out, &err));
    EXPECT_EQ(err, "py.zip \u203a snd/u10.bin: interrumpido");
    // The same reader and index must work again once the request is cleared.
    clear_stop();
    EXPECT_TRUE(z.extract(i, out, &err)) << err;
}

// An entry larger than the caller's bound is refused before a byte is
// written: a small archive must not fill the disk.
TEST(ZipReader, ExtractToFileIsBounded) {
    ZipReader z;
    ASSERT_TRUE(z.open(kDir / "py.zip", nullptr));
    fs::path tmp = scratch_dir() / "zv_zip_bounded.bin";
    std::string err;
    size_t i = find_entry(z, "snd/u10.bin");
    // One byte less than the entry's 524288 is refused; the exact size passes below.
    EXPECT_FALSE(z.extract_to_file(i, tmp, &err, 524287));
    EXPECT_EQ(err,
              "py.zip \u203a snd/u10.bin: demasiado grande para extraerlo (524288 bytes; como mucho 524287)");
    EXPECT_FALSE(fs::exists(tmp));
    EXPECT_TRUE(z.extract_to_file(i, tmp, &err, 524288)) << err;
    EXPECT_EQ(fs::file_size(tmp), 524288u);
    fs::remove(tmp);
}

TEST(ZipReader, ExtractToMissingFolder) {
    ZipReader z;
    ASSERT_TRUE(z.open(kDir / "py.zip", nullptr));
    fs::path target = scratch_dir() / "zv_no_such_dir" / "out.bin";
    std::string err;
    // Any entry within the bound would do, as the target can't be created: its folder doesn't
    // exist, and extracting must not make it.
    EXPECT_FALSE(z.extract_to_file(0, target, &err, 524288));
    EXPECT_EQ(err, "no se pudo escribir " + target.string() + ": " + system_text(ENOENT));
    EXPECT_FALSE(fs::exists(target.parent_path()));
}

// The file an entry is extracted to is always a new one: a link planted at
// its name is replaced, and the file it names stays as it was.
TEST(ZipReader, ExtractToFileNeverWritesThroughALink) {
    ZipReader z;
    ASSERT_TRUE(z.open(kDir / "py.zip", nullptr));
    fs::path dir = scratch_dir() / "zv_zip_link";
    // Clears what an interrupted run may have left; create_symlink throws if its name is already
    // taken.
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::vector<uint8_t> precious = {'k', 'e', 'e', 'p'};
    write_file(dir / "elsewhere", precious);
    fs::create_symlink(dir / "elsewhere", dir / "import.chd.tmp");
    std::string err;
    ASSERT_TRUE(z.extract_to_file(find_entry(z, "small.txt"), dir / "import.chd.tmp", &err, 524288)) << err;
    // symlink_status looks at the name itself. Following the link would report a regular file even
    // if the link were still there.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "import.chd.tmp")));
    EXPECT_EQ(read_bytes(dir / "import.chd.tmp"), read_bytes(kDir / "src/small.txt"));
    EXPECT_EQ(read_bytes(dir / "elsewhere"), precious);
    fs::remove_all(dir);
}

}  // namespace
