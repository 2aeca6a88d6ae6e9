// game.ini: the reader on any text, the typed look-ups on every key, and
// the rewriter on the same text as a file: each changed key reads back as
// its new value and every other key keeps its old one. The file reader
// takes UTF-8 text only: a refusal must say just that.
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "frontend/ini.h"
#include "fuzz/fuzz_util.h"
#include "gamedata/messages.h"

namespace {

// Keys the rewriter can name without ambiguity: one '.', between the
// section and a key part that a line can hold.
bool plain_key(const std::string& k) {
    size_t dot = k.find('.');
    if (dot == std::string::npos || k.find('.', dot + 1) != std::string::npos) return false;
    return k.find_first_of("=\r\n") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Ini ini;
    FUZZ_CHECK(ini.load_text(text, "game.ini"));
    for (const auto& [key, value] : ini.values) {
        FUZZ_CHECK(ini.str(key, "?") == value);
        ini.num(key, 7);
        ini.flag(key, true);
    }

    // The rewriter: up to three existing keys, a new key of an existing
    // section, and a new section.
    std::vector<std::pair<std::string, std::string>> changes;
    for (const auto& [key, value] : ini.values) {
        if (!plain_key(key)) continue;
        if (changes.empty()) changes.push_back({key.substr(0, key.find('.')) + ".fuzz_new", "n0"});
        std::string fresh = "v";
        fresh += std::to_string(changes.size());
        changes.push_back({key, fresh});
        if (changes.size() >= 4) break;
    }
    changes.push_back({"fuzz_section.key", "s0"});
    const std::string path = (fuzz::scratch() / "game.ini").string();
    fuzz::write_file(path, text);
    std::string err;
    FUZZ_CHECK(Ini::update_file(path, changes, &err));
    Ini after;
    std::string why;
    if (!after.load(path, &why)) {
        // Refused as text that is not UTF-8, and never plain ASCII.
        FUZZ_CHECK(why == fmt(Msg::not_utf8, path));
        FUZZ_CHECK(std::any_of(text.begin(), text.end(),
                               [](char c) { return c == 0 || static_cast<unsigned char>(c) >= 0x80; }));
        return 0;
    }
    std::map<std::string, std::string> expect = ini.values;
    for (const auto& [key, value] : changes) expect[key] = value;
    FUZZ_CHECK(after.values == expect);
    return 0;
}
