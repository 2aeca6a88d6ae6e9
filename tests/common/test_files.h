// Files and folders for the tests: whole-file reads and writes, and scratch
// folders in a temporary folder of the test process's own (never the folder
// it runs in, never a name another run or another user could hold).
// Header-only.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace test_files {

// Removes `dir` and everything in it, giving back to its owner any folder
// a test left without rights.
inline void remove_tree(const std::filesystem::path& dir) {
    std::error_code ec;
    if (std::filesystem::remove_all(dir, ec) != static_cast<std::uintmax_t>(-1) && !ec) return;
    for (auto it = std::filesystem::recursive_directory_iterator(
             dir, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code ignored;
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ec);
    std::filesystem::remove_all(dir, ec);
}

// The process's own temporary folder: made fresh (mode 0700) under TMPDIR,
// or /tmp, when first asked for, and removed with everything in it when the
// process that made it ends (a child it forked leaves it alone).
inline const std::filesystem::path& temp_root() {
    struct Root {
        Root() {
            std::error_code ec;
            std::filesystem::path base = std::filesystem::temp_directory_path(ec);
            if (ec) base = "/tmp";
            std::string tmpl = (base / "zv_test_XXXXXX").string();
            if (!mkdtemp(tmpl.data())) {
                std::perror(("mkdtemp " + tmpl).c_str());
                std::abort();
            }
            path = tmpl;
            owner = getpid();
        }
        ~Root() {
            if (getpid() == owner) remove_tree(path);
        }
        std::filesystem::path path;
        pid_t owner = 0;
    };
    static const Root root;
    return root.path;
}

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

// The path of `name` in the process's temporary folder.
inline std::string temp_path(const std::string& name) {
    return (temp_root() / name).string();
}

// An empty folder `name` in the process's temporary folder.
inline std::filesystem::path fresh_dir(const std::string& name) {
    std::filesystem::path d = temp_root() / name;
    remove_tree(d);
    std::filesystem::create_directories(d);
    return d;
}

// The folder "scratch" in the process's temporary folder, kept between
// tests.
inline std::filesystem::path scratch_dir() {
    std::filesystem::path d = temp_root() / "scratch";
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
    void TearDown() override { remove_tree(dir); }
    std::string path(const char* name) const { return (dir / name).string(); }

    std::filesystem::path dir;
};

}  // namespace test_files
