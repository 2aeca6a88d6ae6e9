// POSIX side of the path helpers: native paths are already UTF-8 bytes.
#include <unistd.h>

#include <climits>

#include "gamedata/paths.h"

FILE* fopen_u(const std::filesystem::path& path, const char* mode) {
    return std::fopen(path.c_str(), mode);
}

std::filesystem::path path_from_utf8(const std::string& text) {
    return std::filesystem::path(text);
}

std::string path_to_utf8(const std::filesystem::path& path) {
    return path.native();
}

std::filesystem::path exe_dir() {
    char buf[PATH_MAX + 1];
    ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
    if (n <= 0) return {};
    return std::filesystem::path(std::string(buf, static_cast<size_t>(n))).parent_path();
}

std::vector<std::string> utf8_args(int argc, char** argv) {
    std::vector<std::string> out;
    out.reserve(argc > 0 ? static_cast<size_t>(argc) : 0);
    for (int i = 0; i < argc; ++i) out.emplace_back(argv[i] ? argv[i] : "");
    return out;
}
