/*
 * Reads a file in chunks and gives up, with the string emptied, once the next chunk would pass the
 * limit.
 */
#include "gamedata/read_whole.h"

#include <cstdio>

#include "gamedata/paths.h"

bool read_whole(const std::filesystem::path& path, std::string* out, size_t max_bytes, bool* too_big) {
    if (too_big) *too_big = false;
    FILE* f = fopen_u(path, "rb");
    if (!f) return false;
    out->clear();
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        // The string never exceeds max_bytes, so this subtraction cannot wrap.
        if (n > max_bytes - out->size()) {
            std::fclose(f);
            out->clear();
            if (too_big) *too_big = true;
            return false;
        }
        out->append(chunk, n);
    }
    std::fclose(f);
    return true;
}
