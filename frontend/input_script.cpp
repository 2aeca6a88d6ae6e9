/*
 * Loads an input script into a list of frame ranges and applies the masks for one frame to both
 * player words; loading appends to the list and leaves it untouched when reading fails.
 */
#include "frontend/input_script.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "gamedata/messages.h"
#include "gamedata/paths.h"
#include "gamedata/read_whole.h"

bool load_input_script(const std::string& path, std::vector<InputScriptLine>* lines, std::string* err) {
    std::string text;
    bool too_big = false;
    if (!read_whole(path_from_utf8(path), &text, kMaxInputScriptBytes, &too_big)) {
        // errno is copied first, since building the message strings below may change it.
        const int why = errno;
        if (err)
            *err = too_big ? path + ": demasiado grande para un guion de entradas (más de 16 MiB)"
                           : "no se pudo abrir el guion de entradas " + path + ": " + system_text(why);
        return false;
    }
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.empty() || line[0] == '#') continue;
        unsigned long long from = 0, to = 0;
        unsigned p1 = 0, p2 = 0;
        // Text after the fourth number is ignored, so a trailing CR does no harm.
        if (std::sscanf(line.c_str(), "%llu %llu %x %x", &from, &to, &p1, &p2) != 4) continue;
        lines->push_back({from, to, p1, p2});
    }
    return true;
}

void apply_input_script(const std::vector<InputScriptLine>& lines, uint64_t frame, uint32_t& p1,
                        uint32_t& p2) {
    for (const InputScriptLine& l : lines) {
        if (l.from <= frame && frame <= l.to) {
            // AND can only press buttons: 0xFFFFFFFE presses bit 0 and keeps what is already held.
            p1 &= l.p1;
            p2 &= l.p2;
        }
    }
}
