/*
 * Judges a path by what stands there once links are followed, giving a Spanish message or an empty
 * string; the list check stops at the first message.
 */
#include "gamedata/input_file.h"

#include <filesystem>
#include <system_error>

#include "gamedata/paths.h"
#include "gamedata/set_err.h"

std::string input_refusal(const std::string& path) {
    if (path.empty()) return {};
    std::error_code ec;
    const std::filesystem::file_status st = std::filesystem::status(path_from_utf8(path), ec);
    // A failed status query also passes, leaving the later open to report it.
    if (ec || !std::filesystem::exists(st) || std::filesystem::is_regular_file(st)) return {};
    if (std::filesystem::is_directory(st)) return path + " es una carpeta, no un archivo";
    return path + " no es un archivo normal";
}

bool regular_inputs(std::initializer_list<const std::string*> paths, std::string* err) {
    for (const std::string* p : paths) {
        std::string why = input_refusal(*p);
        if (!why.empty()) {
            set_err(err, why);
            return false;
        }
    }
    return true;
}
