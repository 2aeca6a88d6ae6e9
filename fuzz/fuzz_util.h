// What every fuzz target shares: a private scratch folder for the files a
// reader needs, whole-file reads and writes, and a check that stops the
// run (so libFuzzer, or the regression driver, reports the input).
// Header-only.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Stops on a broken promise of the code under test: the input that got here
// is a fault.
#define FUZZ_CHECK(...)                                                                                \
    do {                                                                                               \
        if (!(__VA_ARGS__)) {                                                                          \
            std::fprintf(stderr, "fuzz: %s:%d: check failed: %s\n", __FILE__, __LINE__, #__VA_ARGS__); \
            std::abort();                                                                              \
        }                                                                                              \
    } while (0)

namespace fuzz {

namespace fs = std::filesystem;

// A folder of this process's own, made on first use under $ZV_FUZZ_SCRATCH
// (set by scripts/fuzz.sh), else the system's temporary folder, and removed
// when the process ends normally.
inline const fs::path& scratch() {
    struct Dir {
        fs::path path;
        Dir() {
            const char* base = std::getenv("ZV_FUZZ_SCRATCH");
            fs::path root = base && *base ? fs::path(base) : fs::temp_directory_path();
            fs::create_directories(root);
            std::string tmpl = (root / "zv_fuzz.XXXXXX").string();
            if (!mkdtemp(tmpl.data())) {
                std::perror("fuzz: mkdtemp");
                std::abort();
            }
            path = tmpl;
        }
        ~Dir() {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    };
    static Dir dir;
    return dir.path;
}

inline std::vector<uint8_t> read_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Replaces the file; a failure to write scratch files is the machine's
// fault, not the input's, and ends the run.
inline void write_file(const fs::path& p, const void* data, size_t n) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(n));
    out.close();
    if (!out) {
        std::fprintf(stderr, "fuzz: cannot write %s\n", p.c_str());
        std::exit(2);
    }
}

inline void write_file(const fs::path& p, const std::string& s) {
    write_file(p, s.data(), s.size());
}
inline void write_file(const fs::path& p, const std::vector<uint8_t>& v) {
    write_file(p, v.data(), v.size());
}

// Folder of the test cartridge in the build tree.
inline std::string cart_path(const std::string& rel) {
    return std::string(ZV_CART_DIR) + "/" + rel;
}

}  // namespace fuzz
