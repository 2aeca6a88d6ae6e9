// Files and folders for the tests: whole-file reads and writes, and scratch
// folders under the test's own working directory (never shared with other
// checkouts running the same tests). Header-only.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace test_files {

// The whole file; empty when it cannot be read.
inline std::vector<uint8_t> read_bytes(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline std::string read_text(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Creates the parent folders, replaces the file; false if it could not be
// written.
inline bool write_file(const std::filesystem::path& p, const void* data, size_t n) {
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(n));
    return bool(out);
}
inline bool write_file(const std::filesystem::path& p, const std::string& s) {
    return write_file(p, s.data(), s.size());
}
inline bool write_file(const std::filesystem::path& p, const std::vector<uint8_t>& v) {
    return write_file(p, v.data(), v.size());
}

// The names in `dir` (one level) that carry ".tmp", sorted: temporary files
// of the atomic writers (<name>.tmp, <name>.tmp.zv<digits>) and the like.
inline std::vector<std::string> temporaries(const std::filesystem::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.find(".tmp") != std::string::npos) out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// An empty folder `name` under the working directory.
inline std::filesystem::path fresh_dir(const std::string& name) {
    std::filesystem::path d = std::filesystem::current_path() / name;
    std::filesystem::remove_all(d);
    std::filesystem::create_directories(d);
    return d;
}

// The folder "scratch" under the working directory, kept between tests.
inline std::filesystem::path scratch_dir() {
    std::filesystem::path d = std::filesystem::current_path() / "scratch";
    std::filesystem::create_directories(d);
    return d;
}

// A fresh folder per test, named after the suite and the test, removed
// afterwards.
class TempDir : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name) {
            if (c == '/') c = '_';
        }
        dir = fresh_dir(name);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string path(const char* name) const { return (dir / name).string(); }

    std::filesystem::path dir;
};

}  // namespace test_files
