// Generated disk images for the disk and ATA tests: every sector starts
// with its own LBA (little-endian) and continues with a pattern of it, so
// any misplaced sector or word shows.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace disk_fixture {

inline uint8_t pattern_byte(uint32_t lba, uint32_t i) {
    if (i < 4) return static_cast<uint8_t>(lba >> (8 * i));
    return static_cast<uint8_t>(lba * 7 + i * 13 + (i >> 8));
}

inline std::vector<uint8_t> sector_bytes(uint32_t lba) {
    std::vector<uint8_t> s(512);
    for (uint32_t i = 0; i < 512; ++i) s[i] = pattern_byte(lba, i);
    return s;
}

// `header` bytes, then `sectors` patterned sectors, then `tail` extra bytes.
inline std::vector<uint8_t> image_bytes(uint32_t sectors, const std::string& header = "", uint32_t tail = 0) {
    std::vector<uint8_t> bytes(header.begin(), header.end());
    for (uint32_t l = 0; l < sectors; ++l) {
        std::vector<uint8_t> s = sector_bytes(l);
        bytes.insert(bytes.end(), s.begin(), s.end());
    }
    bytes.insert(bytes.end(), tail, 0xEE);
    return bytes;
}

inline void write_file(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> read_file(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// A fresh folder per test under the test's working directory.
class TempDir : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name) {
            if (c == '/') c = '_';
        }
        dir = std::filesystem::current_path() / name;
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string path(const char* name) const { return (dir / name).string(); }

    std::filesystem::path dir;
};

}  // namespace disk_fixture
