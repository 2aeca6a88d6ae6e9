// Reading game.ini and the typed look-ups.
#include "frontend/ini.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "gamedata/input_file.h"
#include "gamedata/messages.h"
#include "gamedata/paths.h"

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Cuts an inline comment: a ';' or '#' after a blank, not the first character.
std::string cut_comment(const std::string& v) {
    for (size_t i = 1; i < v.size(); ++i)
        if ((v[i] == ';' || v[i] == '#') && (v[i - 1] == ' ' || v[i - 1] == '\t')) return v.substr(0, i);
    return v;
}

}  // namespace

size_t Ini::bom_size(const std::string& text) {
    return text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
}

std::string Ini::lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

std::string Ini::trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && is_blank(s[a])) ++a;
    while (b > a && is_blank(s[b - 1])) --b;
    return s.substr(a, b - a);
}

bool Ini::read_file(const std::string& path, std::string* text, bool* missing, std::string* err) {
    *missing = false;
    std::filesystem::path p;
    try {
        p = path_from_utf8(path);
    } catch (...) {
        if (err) *err = fmt(S{149} /* could not open %s */, path);
        return false;
    }
    // Only a regular file is read (a pipe could keep the read waiting, a
    // device could feed it for ever), and never more than kMaxBytes of it.
    if (std::string why = input_refusal(path); !why.empty()) {
        if (err) *err = why;
        return false;
    }
    FILE* f = fopen_u(p, "rb");
    if (!f) {
        const int why = errno;
        std::error_code ec;
        if (std::filesystem::symlink_status(p, ec).type() == std::filesystem::file_type::not_found) {
            *missing = true;
        } else if (err) {
            // A link loop, no right to read: the reason, never "not there".
            *err = fmt(S{149} /* could not open %s */, path) + ": " + system_text(why);
        }
        return false;
    }
    std::string out;
    char buf[4096];
    size_t n;
    bool too_big = false;
    while (!too_big && (n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        too_big = n > kMaxBytes - out.size();
        if (!too_big) out.append(buf, n);
    }
    bool bad = std::ferror(f) != 0;
    std::fclose(f);
    if (too_big) {
        if (err) *err = fmt(Msg::settings_too_large, path);
        return false;
    }
    if (bad) {
        if (err) *err = fmt(S{150} /* %s: could not be read c… */, path);
        return false;
    }
    *text = std::move(out);
    return true;
}

namespace {

// Text in UTF-8 without NUL bytes (a UTF-16 file has one in every ASCII
// letter): every sequence well formed, no overlong forms or surrogates.
bool utf8_text(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == 0) return false;
        size_t n = c < 0x80             ? 0
                   : (c & 0xE0) == 0xC0 ? 1
                   : (c & 0xF0) == 0xE0 ? 2
                   : (c & 0xF8) == 0xF0 ? 3
                                        : 9;
        if (n == 9 || c == 0xC0 || c == 0xC1 || c > 0xF4 || (n > 0 && i + n >= s.size())) return false;
        uint32_t cp = n == 0 ? c : c & (0x3F >> n);
        for (size_t k = 1; k <= n; k++) {
            const unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = cp << 6 | (d & 0x3F);
        }
        if ((n == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += n + 1;
    }
    return true;
}

}  // namespace

bool Ini::load(const std::string& file, std::string* err) {
    std::string text;
    bool missing;
    if (!read_file(file, &text, &missing, err)) return false;
    // A file saved as UTF-16 (or any other binary) would read as empty and
    // every path would fall back to its default: told for what it is.
    if (!utf8_text(text)) {
        if (err) *err = fmt(Msg::not_utf8, file);
        return false;
    }
    return load_text(text, file);
}

bool Ini::load_text(const std::string& text, const std::string& file) {
    std::string section;
    size_t pos = bom_size(text);
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) nl = text.size();
        std::string line = trim(text.substr(pos, nl - pos));
        pos = nl + 1;
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            size_t close = line.find(']');
            section = lower(trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1)));
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string name = lower(trim(line.substr(0, eq)));
        std::string value = trim(cut_comment(trim(line.substr(eq + 1))));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        values[section + "." + name] = value;
    }
    path = file;
    return true;
}

std::string Ini::str(const std::string& key, const std::string& def) const {
    auto it = values.find(lower(key));
    return it == values.end() ? def : it->second;
}

int Ini::num(const std::string& key, int def) const {
    auto it = values.find(lower(key));
    if (it == values.end() || it->second.empty()) return def;
    long v = std::strtol(it->second.c_str(), nullptr, 0);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return int(v);
}

bool Ini::flag(const std::string& key, bool def) const {
    auto it = values.find(lower(key));
    if (it == values.end()) return def;
    std::string v = lower(it->second);
    return v == "1" || v == "true" || v == "yes" || v == "on" || v == "si" || v == "s\xC3\xAD";
}
