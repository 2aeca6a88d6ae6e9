#include "gamedata/input_file.h"

#include <filesystem>
#include <system_error>

#include "gamedata/paths.h"
#include "gamedata/set_err.h"

std::string folder_refusal(const std::string& path) {
    std::error_code ec;
    if (path.empty() || !std::filesystem::is_directory(path_from_utf8(path), ec)) return {};
    return path + " es una carpeta, no un archivo";
}

bool not_folders(std::initializer_list<const std::string*> paths, std::string* err) {
    for (const std::string* p : paths) {
        std::string why = folder_refusal(*p);
        if (!why.empty()) {
            set_err(err, why);
            return false;
        }
    }
    return true;
}
