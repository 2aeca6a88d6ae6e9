#include "frontend/input_script.h"

#include <cstdio>

#include "gamedata/paths.h"

bool load_input_script(const std::string& path, std::vector<InputScriptLine>* lines) {
    FILE* f = fopen_u(path_from_utf8(path), "r");
    if (!f) return false;
    char buf[256];
    while (std::fgets(buf, sizeof buf, f)) {
        if (buf[0] == '#') continue;
        unsigned long long from = 0, to = 0;
        unsigned p1 = 0, p2 = 0;
        if (std::sscanf(buf, "%llu %llu %x %x", &from, &to, &p1, &p2) != 4) continue;
        lines->push_back({from, to, p1, p2});
    }
    std::fclose(f);
    return true;
}

void apply_input_script(const std::vector<InputScriptLine>& lines, uint64_t frame, uint32_t& p1,
                        uint32_t& p2) {
    for (const InputScriptLine& l : lines) {
        if (l.from <= frame && frame <= l.to) {
            p1 &= l.p1;
            p2 &= l.p2;
        }
    }
}
