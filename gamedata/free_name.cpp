// A name beside a file that no file, folder or link has yet.
#include "gamedata/free_name.h"

#include <system_error>

namespace fs = std::filesystem;

fs::path free_name(const fs::path& path, const std::string& ending) {
    std::error_code ec;
    for (int n = 0; n <= 10000; ++n) {
        fs::path name = path;
        if (n > 0) {
            name += ".";
            name += std::to_string(n);
        }
        name += ending;
        if (fs::symlink_status(name, ec).type() == fs::file_type::not_found) return name;
    }
    return {};
}
