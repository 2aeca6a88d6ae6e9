// Message look-up, the value filling and the language choice helpers.
#include "gamedata/messages.h"

#include <cerrno>
#include <cstring>

#include "gamedata/messages_text.h"

std::atomic<Lang> g_lang{Lang::es};

// Takes effect at the next look-up; strings already built keep their language.
void set_language(Lang lang) {
    g_lang.store(lang);
}

Lang language() {
    return g_lang.load();
}

namespace {

const char* text_in(Lang lang, S id) {
    uint32_t i = static_cast<uint32_t>(id);
    // S can be made from any number, so the bound is checked before either table is indexed. The
    // count itself is already outside.
    if (i >= kMessageCount) return "";
    return lang == Lang::en ? kEn[i] : kEs[i];
}

const char* more_text_in(Lang lang, Msg id) {
    uint32_t i = static_cast<uint32_t>(id);
    if (i >= kMoreMessageCount) return "";
    return lang == Lang::en ? kMoreEn[i] : kMoreEs[i];
}

// Fills the first occurrence of `mark` ("%s" or "%d") of `text`, else appends.
std::string fill_text(std::string msg, const char* mark, std::string_view value) {
    // Only the first mark is filled and the inserted value is not searched again, so a file name
    // containing "%s" stays as it is. "could not open %s" with "a.bin" gives "could not open
    // a.bin"; a text without the mark gets " a.bin" at its end.
    size_t at = msg.find(mark);
    if (at == std::string::npos) {
        msg += ' ';
        msg += value;
    } else {
        // 2 is the length of either mark; a longer mark would need its own length here.
        msg.replace(at, 2, value);
    }
    return msg;
}

std::string fill(S id, const char* mark, std::string_view value) {
    return fill_text(text_in(g_lang.load(), id), mark, value);
}

struct SystemText {
    int errnum;
    Msg text;
};

// Searched from the top by system_text. A code without a row here falls back to the system's own
// wording, so a new row needs a text in both languages.
constexpr SystemText kSystemTexts[] = {
    {EACCES, Msg::sys_eacces},
    {EPERM, Msg::sys_eperm},
    {EROFS, Msg::sys_erofs},
    {ENOSPC, Msg::sys_enospc},
    {EDQUOT, Msg::sys_edquot},
    {EFBIG, Msg::sys_efbig},
    {EMFILE, Msg::sys_emfile},
    {ENFILE, Msg::sys_enfile},
    {ENOENT, Msg::sys_enoent},
    {ENOTDIR, Msg::sys_enotdir},
    {EISDIR, Msg::sys_eisdir},
    {ELOOP, Msg::sys_eloop},
    {ENAMETOOLONG, Msg::sys_enametoolong},
    {EEXIST, Msg::sys_eexist},
    {ENOTEMPTY, Msg::sys_enotempty},
    {EBUSY, Msg::sys_ebusy},
    {EXDEV, Msg::sys_exdev},
    {EIO, Msg::sys_eio},
    {ENOMEM, Msg::sys_enomem},
    {EINVAL, Msg::sys_einval},
    {ETXTBSY, Msg::sys_etxtbsy},
    {EPIPE, Msg::sys_epipe},
};

}  // namespace

const char* tr(Msg id) {
    return more_text_in(g_lang.load(), id);
}

std::string fmt(Msg id, std::string_view text) {
    return fill_text(more_text_in(g_lang.load(), id), "%s", text);
}

std::string fmt(Msg id, int32_t number) {
    return fill_text(more_text_in(g_lang.load(), id), "%d", std::to_string(number));
}

std::string system_text(int errnum) {
    for (const SystemText& t : kSystemTexts)
        if (t.errnum == errnum) return tr(t.text);
    // This text follows the C locale, not g_lang, so it may be in another language than the rest
    // of the line.
    return std::strerror(errnum);
}

std::string system_text(const std::error_code& ec) {
    // On POSIX the values of both categories are errno numbers and can be looked up. Other
    // categories number their errors in their own way, and the table would give an unrelated text.
    if (ec.category() == std::generic_category() || ec.category() == std::system_category())
        return system_text(ec.value());
    return ec.message();
}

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
    // The order of the list decides, and codes in other languages are passed over: "fr-FR",
    // "es-ES", "en-US" gives Spanish.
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
    // Text is tested first, so a message with both marks would count as taking text.
    if (std::strstr(en, "%s")) return MessageArg::text;
    if (std::strstr(en, "%d")) return MessageArg::number;
    return MessageArg::none;
}
