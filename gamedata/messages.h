// The English/Spanish message table: every text the user reads in the
// windows, and the errors the game-data library and the online set-up hand
// back. A message is named by its id; `tr` gives its text in the current
// language, `fmt` puts one value into it. Console lines are not in here.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "gamedata/more_messages_text.h"

// Message id, 0 to 177. Ids have no names: write S{153} followed by its
// English text in a block comment, which scripts/message_comments.py
// (run by scripts/format.sh) writes and checks.
enum class S : uint32_t {};

// Message language; the process starts in Spanish.
enum class Lang : uint32_t { es = 0, en = 1 };

// The current language (one atomic value, read once per tr/fmt call).
extern std::atomic<Lang> g_lang;

void set_language(Lang lang);
Lang language();

// Text of a message in the current language, valid for the whole run;
// "" for ids above 177.
const char* tr(S id);

// The message with its first "%s" replaced by `text`; without one, the
// message, a blank and `text`. The value is inserted as it stands.
std::string fmt(S id, std::string_view text);
// The message with its first "%d" replaced by `number` in decimal; without
// one, the message, a blank and the number.
std::string fmt(S id, int32_t number);

// The named texts beside the numbered table (gamedata/more_messages.md):
// reasons, notes and labels, the same look-up and filling as above.
const char* tr(Msg id);
std::string fmt(Msg id, std::string_view text);
std::string fmt(Msg id, int32_t number);

// The system's text for an error code, in the current language (so that a
// line is in one language): the table's text for the usual file errors,
// the system's own text for the rest.
std::string system_text(int errnum);
std::string system_text(const std::error_code& ec);

// Language asked for by the system's preferred locale codes (most preferred
// first): the first code starting with exactly "es" or "en"; English when
// none does.
Lang lang_from_locales(const std::vector<std::string>& codes);

// "es" or "en" exactly; anything else ("auto", "", "es-ES") gives `fallback`.
Lang parse_language(std::string_view text, Lang fallback);

// Which value a message takes, by its placeholder.
enum class MessageArg : uint8_t { none, text, number };
MessageArg message_arg(S id);
