#include "frontend/input_script.h"

#include <cstdio>
#include <string>

#include "gamedata/paths.h"

namespace {

// One whole line without its line feed, however long; false at the end.
bool read_line(FILE* f, std::string* line) {
    line->clear();
    int c;
    while ((c = std::getc(f)) != EOF && c != '\n') line->push_back(char(c));
    return c != EOF || !line->empty();
}

}  // namespace

bool load_input_script(const std::string& path, std::vector<InputScriptLine>* lines) {
    FILE* f = fopen_u(path_from_utf8(path), "r");
    if (!f) return false;
    std::string line;
    while (read_line(f, &line)) {
        if (line.empty() || line[0] == '#') continue;
        unsigned long long from = 0, to = 0;
        unsigned p1 = 0, p2 = 0;
        if (std::sscanf(line.c_str(), "%llu %llu %x %x", &from, &to, &p1, &p2) != 4) continue;
        lines->push_back({from, to, p1, p2});
    }
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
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
