// Rewriting game.ini in place: changed values go into their own lines,
// keeping the blanks before the value and the column of an inline comment;
// new keys go after the last line of their section, new sections at the end.
#include <map>

#include "frontend/ini.h"
#include "gamedata/messages.h"
#include "gamedata/paths.h"
#include "gamedata/write_atomic.h"

namespace {

struct Change {
    std::string section;
    std::string key;
    const std::string* value;
    bool matched = false;
};

// The file's lines without their endings; *crlf when any ended in CR LF.
std::vector<std::string> split_lines(const std::string& text, bool* crlf) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        bool has_lf = nl != std::string::npos;
        std::string line = text.substr(pos, has_lf ? nl - pos : std::string::npos);
        pos = has_lf ? nl + 1 : text.size();
        if (has_lf && !line.empty() && line.back() == '\r') *crlf = true;
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        lines.push_back(std::move(line));
    }
    return lines;
}

// Section name of a trimmed header line "[name]...".
std::string header_name(const std::string& t) {
    size_t close = t.find(']');
    return Ini::lower(Ini::trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1)));
}

std::string rewrite(const std::string& line, const std::string& v) {
    size_t eq = line.find('=');
    std::string out = line.substr(0, eq + 1);
    std::string rest = line.substr(eq + 1);
    size_t start = rest.find_first_not_of(" \t");
    if (start == std::string::npos) return out + " " + v;
    out += rest.substr(0, start);
    out += v;
    std::string old = rest.substr(start);
    if (old.size() >= 2) {
        for (size_t col = 1; col < old.size(); ++col) {
            if ((old[col] == ';' || old[col] == '#') && (old[col - 1] == ' ' || old[col - 1] == '\t')) {
                out.append(v.size() + 1 < col ? col - v.size() : 1, ' ');
                out += old.substr(col);
                break;
            }
        }
    }
    return out;
}

}  // namespace

bool Ini::update_file(const std::string& path,
                      const std::vector<std::pair<std::string, std::string>>& changes, std::string* err) {
    // Only a missing file counts as empty: one that exists but cannot be
    // read is not replaced by a file holding just the changes.
    std::string text;
    bool missing = false;
    if (!read_file(path, &text, &missing, err) && !missing) return false;
    // A byte order mark stays where it was, ahead of the first line.
    const std::string bom = text.substr(0, bom_size(text));
    bool crlf = false;
    std::vector<std::string> lines = split_lines(text.substr(bom.size()), &crlf);
    const char* eol = crlf ? "\r\n" : "\n";

    std::vector<Change> todo;
    for (const auto& [full, value] : changes) {
        size_t dot = full.rfind('.');
        Change c;
        c.section = dot == std::string::npos ? std::string() : lower(full.substr(0, dot));
        c.key = lower(dot == std::string::npos ? full : full.substr(dot + 1));
        c.value = &value;
        todo.push_back(std::move(c));
    }

    // Every line of a key is rewritten, so that a key written twice (the
    // reader keeps the last one) still reads back as the new value.
    std::map<std::string, size_t> section_end;
    std::string section;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string t = trim(lines[i]);
        if (t.empty() || t[0] == '#' || t[0] == ';') continue;
        if (t[0] == '[') {
            section = header_name(t);
            section_end[section] = i + 1;
            continue;
        }
        section_end[section] = i + 1;
        size_t eq = lines[i].find('=');
        if (eq == std::string::npos) continue;
        std::string key = lower(trim(lines[i].substr(0, eq)));
        for (Change& c : todo) {
            if (c.section != section || c.key != key) continue;
            lines[i] = rewrite(lines[i], *c.value);
            c.matched = true;
        }
    }

    std::map<size_t, std::vector<std::string>> inserts;
    std::vector<std::pair<std::string, std::vector<std::string>>> new_sections;
    for (const Change& c : todo) {
        if (c.matched) continue;
        std::string line = c.key + " = " + *c.value;
        auto it = section_end.find(c.section);
        if (it != section_end.end()) {
            inserts[it->second].push_back(std::move(line));
            continue;
        }
        auto ns = new_sections.begin();
        while (ns != new_sections.end() && ns->first != c.section) ++ns;
        if (ns == new_sections.end()) {
            new_sections.push_back({c.section, {}});
            ns = new_sections.end() - 1;
        }
        ns->second.push_back(std::move(line));
    }
    for (auto it = inserts.rbegin(); it != inserts.rend(); ++it)
        lines.insert(lines.begin() + long(it->first), it->second.begin(), it->second.end());
    for (auto& [name, keys] : new_sections) {
        lines.push_back("");
        lines.push_back("[" + name + "]");
        lines.insert(lines.end(), keys.begin(), keys.end());
    }

    std::string out = bom;
    for (const std::string& line : lines) {
        out += line;
        out += eol;
    }
    std::filesystem::path target;
    try {
        target = path_from_utf8(path);
    } catch (...) {
        if (err) *err = fmt(S{145} /* could not write %s */, path);
        return false;
    }
    return write_atomic(target, out.data(), out.size(), err);
}
