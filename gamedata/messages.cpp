// Message look-up, the value filling and the language choice helpers.
#include "gamedata/messages.h"

#include <cstring>

#include "gamedata/messages_text.h"

std::atomic<Lang> g_lang{Lang::es};

void set_language(Lang lang) {
    g_lang.store(lang);
}

Lang language() {
    return g_lang.load();
}

namespace {

const char* text_in(Lang lang, S id) {
    uint32_t i = static_cast<uint32_t>(id);
    if (i >= kMessageCount) return "";
    return lang == Lang::en ? kEn[i] : kEs[i];
}

// Fills the first occurrence of `mark` ("%s" or "%d"), else appends.
std::string fill(S id, const char* mark, std::string_view value) {
    std::string msg = text_in(g_lang.load(), id);
    size_t at = msg.find(mark);
    if (at == std::string::npos) {
        msg += ' ';
        msg += value;
    } else {
        msg.replace(at, 2, value);
    }
    return msg;
}

}  // namespace

const char* tr(S id) {
    return text_in(g_lang.load(), id);
}

std::string fmt(S id, std::string_view text) {
    return fill(id, "%s", text);
}

std::string fmt(S id, int32_t number) {
    return fill(id, "%d", std::to_string(number));
}

Lang lang_from_locales(const std::vector<std::string>& codes) {
    for (const std::string& code : codes) {
        if (code.size() < 2) continue;
        if (code.compare(0, 2, "es") == 0) return Lang::es;
        if (code.compare(0, 2, "en") == 0) return Lang::en;
    }
    return Lang::en;
}

Lang parse_language(std::string_view text, Lang fallback) {
    if (text == "es") return Lang::es;
    if (text == "en") return Lang::en;
    return fallback;
}

MessageArg message_arg(S id) {
    // Both languages carry the same placeholder (checked by the tests).
    const char* en = text_in(Lang::en, id);
    if (std::strstr(en, "%s")) return MessageArg::text;
    if (std::strstr(en, "%d")) return MessageArg::number;
    return MessageArg::none;
}
