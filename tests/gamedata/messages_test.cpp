// Message table: look-up, value filling, language helpers, and the table's
// own consistency (placeholders, texts shared between ids).
#include "gamedata/messages.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "gamedata/messages_text.h"

namespace {

// Restores Spanish (the start value) after each test.
class Messages : public ::testing::Test {
  protected:
    void TearDown() override { set_language(Lang::es); }
};

// Two capital digits for each byte, so byte n starts at position 2n of the result. The loop reads
// unsigned char because a negative char would be widened to an int, and C3 would print as
// FFFFFFC3.
std::string hex(std::string_view s) {
    std::string out;
    char buf[4];
    for (unsigned char c : s) {
        std::snprintf(buf, sizeof buf, "%02X", c);
        out += buf;
    }
    return out;
}

// Sets no language first, so it holds only if the tests run before it in the same process have put
// Spanish back.
TEST_F(Messages, StartsInSpanish) {
    EXPECT_EQ(language(), Lang::es);
    EXPECT_STREQ(tr(S{177}), "F10: ajustes");
}

TEST_F(Messages, TrAndFmtCases) {
    struct Case {
        Lang lang;
        uint32_t id;
        // Picks the overload under test: true passes value, false passes text. False with an empty
        // text stands for the bare message read through tr.
        bool number;
        std::string text;
        int32_t value;
        std::string want;
    };
    // When the kind of value does not fit the message, the text stays as it is and the value
    // follows after a blank: message 82 holds %d, so the text "x" gives "Slot %d x". The smallest
    // int is written as -2147483647 - 1 because 2147483648 does not fit in an int literal.
    const Case cases[] = {
        {Lang::en, 177, false, "", 0, "F10: settings"},
        {Lang::en, 138, false, "U10", 0, "Sound U10"},
        {Lang::es, 138, false, "U10", 0, "Sonido U10"},
        {Lang::en, 82, true, "", 3, "Slot 3"},
        {Lang::en, 82, true, "", -1, "Slot -1"},
        {Lang::es, 82, true, "", -2147483647 - 1, "Ranura -2147483648"},
        {Lang::en, 141, false, "x", 0, "could not be opened x"},
        {Lang::en, 82, false, "x", 0, "Slot %d x"},
        {Lang::en, 138, true, "", 5, "Sound %s 5"},
        {Lang::en, 178, false, "x", 0, " x"},
        {Lang::es, 178, true, "", 7, " 7"},
        {Lang::en, 164, false, "7845", 0, "could not use UDP port 7845"},
        {Lang::es, 164, false, "7845", 0, "no se pudo usar el puerto UDP 7845"},
        // The value is inserted as it stands and not searched again.
        {Lang::en, 145, false, "a%sb", 0, "could not write a%sb"},
        {Lang::en, 148, false, "%s", 0, "%s: no longer in the zip"},
        {Lang::es, 86, true, "", 0, "Guardado en la ranura 0"},
    };
    for (const Case& c : cases) {
        set_language(c.lang);
        std::string got = c.number ? fmt(S{c.id}, c.value) : fmt(S{c.id}, c.text);
        // An empty text marks a tr case, so the fmt result is replaced before the comparison.
        if (!c.number && c.text.empty()) got = tr(S{c.id});
        EXPECT_EQ(got, c.want) << "id " << c.id;
    }
    set_language(Lang::en);
    // An id past the end gives an empty text and not a null pointer. Both the first such id, 178,
    // and the largest 32-bit value are tried.
    EXPECT_STREQ(tr(S{178}), "");
    EXPECT_STREQ(tr(S{0xFFFFFFFFu}), "");
    set_language(Lang::es);
    EXPECT_STREQ(tr(S{178}), "");
    // Any value other than English reads the Spanish table.
    set_language(static_cast<Lang>(7));
    EXPECT_STREQ(tr(S{1}), "Volumen");
}

TEST_F(Messages, TrPointersStayValid) {
    set_language(Lang::en);
    // The pointer is kept across the switch and must still read the English text. tr therefore has
    // to point into the tables; a shared buffer would be overwritten.
    const char* en = tr(S{20});
    set_language(Lang::es);
    EXPECT_STREQ(en, "Player 1");
    EXPECT_STREQ(tr(S{20}), "Jugador 1");
    // Compares addresses, not characters: tr returns the table's own entry.
    EXPECT_EQ(tr(S{20}), kEs[20]);
}

// The first literal is split after \xAD because the letter a that follows is a hex digit and would
// be read as part of the escape.
TEST_F(Messages, SpanishBytesAreUtf8) {
    // Written out byte by byte so that a mis-encoded table cannot match.
    EXPECT_EQ(hex(kEs[5]), hex("Sincron\xC3\xAD"
                               "a vertical (sin cortes)"));
    EXPECT_EQ(hex(kEs[80]), "73C3AD");              // sí
    EXPECT_EQ(hex(kEs[115]).substr(0, 4), "C2BF");  // ¿
    // The 41 characters before the dot are plain ASCII, so its two bytes must start at hex
    // position 82.
    EXPECT_EQ(hex(kEn[33]).find("C2B7"), std::string("Esc or hold a gamepad button 1 s: cancel ").size() * 2);
    // The last six digits are the last three bytes, so nothing may follow the ellipsis.
    EXPECT_EQ(hex(kEn[100]).substr(hex(kEn[100]).size() - 6), "E280A6");  // …
    EXPECT_NE(hex(kEn[135]).find("E28094"), std::string::npos);           // —
}

TEST_F(Messages, PlaceholdersMatchInBothLanguages) {
    // Collects the two-character marks in order, so "Slot %d" gives "%d". Writing the bound as i +
    // 1 < size keeps it right for an empty text, where size - 1 would wrap around.
    auto marks = [](std::string_view s) {
        std::string out;
        for (size_t i = 0; i + 1 < s.size(); ++i)
            if (s[i] == '%') out += s.substr(i, 2);
        return out;
    };
    for (uint32_t i = 0; i < kMessageCount; ++i) {
        EXPECT_EQ(marks(kEn[i]), marks(kEs[i])) << "id " << i;
        // Two characters are one placeholder: a message takes at most one value.
        EXPECT_LE(marks(kEn[i]).size(), 2u) << "id " << i;
    }
    // The kind comes from the message's own placeholder: %s is text and %d a number. Message 141
    // has no placeholder and 178 lies past the table, and both give none.
    EXPECT_EQ(message_arg(S{138}), MessageArg::text);
    EXPECT_EQ(message_arg(S{164}), MessageArg::text);
    EXPECT_EQ(message_arg(S{82}), MessageArg::number);
    EXPECT_EQ(message_arg(S{141}), MessageArg::none);
    EXPECT_EQ(message_arg(S{178}), MessageArg::none);
}

// Groups of ids sharing one text, as the table is meant to hold them.
TEST_F(Messages, SharedTextsAreExactlyTheKnownOnes) {
    // Gathers the ids under their text and keeps only the sets of two or more. Sets of sets
    // compare without regard to the order in which the groups were found.
    auto groups = [](const char* const* table) {
        std::map<std::string, std::set<uint32_t>> by_text;
        for (uint32_t i = 0; i < kMessageCount; ++i) by_text[table[i]].insert(i);
        std::set<std::set<uint32_t>> out;
        for (auto& [text, ids] : by_text)
            if (ids.size() > 1) out.insert(ids);
        return out;
    };
    using G = std::set<std::set<uint32_t>>;
    // A new message that repeats an existing text fails here until its id is listed. The groups
    // differ by language: 81 reads like 10 and 14 in Spanish but has its own text in English, so
    // it cannot be replaced by either.
    EXPECT_EQ(groups(kEn), (G{{10, 14}, {12, 16}, {27, 66}, {96, 105}}));
    EXPECT_EQ(groups(kEs), (G{{6, 15}, {10, 14, 81}, {96, 105}}));
    // Ids whose text is the same in both languages. A message left untranslated would add its id
    // to this set.
    std::set<uint32_t> same;
    for (uint32_t i = 0; i < kMessageCount; ++i)
        if (std::string_view(kEn[i]) == kEs[i]) same.insert(i);
    EXPECT_EQ(same, (std::set<uint32_t>{0, 9, 44, 81, 109, 128, 133}));
}

TEST_F(Messages, LanguageHelpers) {
    using V = std::vector<std::string>;
    // The first locale that is recognised decides: fr is passed over and en wins over the later
    // es.
    EXPECT_EQ(lang_from_locales(V{"fr", "en", "es"}), Lang::en);
    EXPECT_EQ(lang_from_locales(V{"e", "es"}), Lang::es);
    EXPECT_EQ(lang_from_locales(V{"EN"}), Lang::en);
    // Capitals are not taken for Spanish, and de is not recognised either, so the result falls
    // back to English, as it does for an empty list.
    EXPECT_EQ(lang_from_locales(V{"ES", "de"}), Lang::en);
    EXPECT_EQ(lang_from_locales(V{"es_MX"}), Lang::es);
    EXPECT_EQ(lang_from_locales(V{}), Lang::en);
    EXPECT_EQ(parse_language("es", Lang::en), Lang::es);
    EXPECT_EQ(parse_language("en", Lang::es), Lang::en);
    // Only the exact texts "es" and "en" are accepted; anything else returns the second argument.
    // The fallback here is the opposite of what a looser match would give, so the two outcomes can
    // be told apart.
    EXPECT_EQ(parse_language("es-ES", Lang::en), Lang::en);
    EXPECT_EQ(parse_language("auto", Lang::en), Lang::en);
    EXPECT_EQ(parse_language("", Lang::es), Lang::es);
    EXPECT_EQ(parse_language("EN", Lang::es), Lang::es);
}

// A reader on another thread never sees a message mixed from both tables.
TEST_F(Messages, LanguageSwitchWhileReading) {
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        // The last pass has i = 19999, which is odd and leaves English set; TearDown puts Spanish
        // back.
        for (int i = 0; i < 20000; ++i) set_language(i % 2 ? Lang::en : Lang::es);
        stop = true;
    });
    int bad = 0;
    while (!stop) {
        // Message 138 starts with a different word in each language, so a result made of both
        // tables would match neither text.
        std::string s = fmt(S{138}, "U10");
        if (s != "Sound U10" && s != "Sonido U10") ++bad;
    }
    // The join has to come before the end of the test: destroying a thread that is still joinable
    // ends the program, and the writer uses stop by reference.
    writer.join();
    EXPECT_EQ(bad, 0);
}

// The named texts: the same placeholders in both languages, every one
// filled, and the system's error texts in the language of the line.
TEST_F(Messages, NamedTextsAndSystemTexts) {
    for (uint32_t i = 0; i < kMoreMessageCount; ++i) {
        // Goes on after both characters of a mark, so "%%" is counted once and its second sign
        // does not start another mark.
        auto marks = [](std::string_view s) {
            std::string m;
            for (size_t p = s.find('%'); p != std::string_view::npos; p = s.find('%', p + 2))
                m += s.substr(p, 2);
            return m;
        };
        EXPECT_EQ(marks(kMoreEn[i]), marks(kMoreEs[i])) << i;
        EXPECT_NE(std::string_view(kMoreEn[i]), "") << i;
    }
    EXPECT_EQ(fmt(Msg::folder_in_use, "/d"), "la carpeta de datos /d está en uso por otro programa");
    EXPECT_EQ(fmt(Msg::files_not_used, 3), " \xc2\xb7 3 archivos sin usar");
    EXPECT_EQ(system_text(EACCES), "permiso denegado");
    // The overload for std::error_code has to give Spanish text just like the one for an errno
    // value.
    EXPECT_EQ(system_text(std::make_error_code(std::errc::too_many_files_open)),
              "demasiados archivos abiertos");
    set_language(Lang::en);
    EXPECT_STREQ(tr(Msg::not_utf8), "%s is not UTF-8 text");
    // English is the system's own wording.
    for (int e : {EACCES, EROFS, ENOSPC, EMFILE, ENOENT, EISDIR, ELOOP, EEXIST})
        EXPECT_EQ(system_text(e), std::strerror(e)) << e;
    EXPECT_STREQ(tr(static_cast<Msg>(kMoreMessageCount)), "");
}

// The literal id of a call "fmt(S{N}, ", "fmt(S(N), " or
// "fmt(static_cast<S>(N), " starting at `p` (just past "fmt("), blanks and
// block comments (the id's English text) allowed between; on success `p` is
// moved past the comma.
std::optional<uint32_t> literal_id(const std::string& src, size_t& p) {
    // Loops because blanks and comments can alternate. A comment that is never closed moves p to
    // the end of the source. p never goes past src.size(), which compare needs, since it throws
    // for a start beyond the end.
    auto skip = [&] {
        for (;;) {
            while (p < src.size() && std::isspace(static_cast<unsigned char>(src[p]))) ++p;
            if (src.compare(p, 2, "/*") != 0) return;
            size_t end = src.find("*/", p + 2);
            p = end == std::string::npos ? src.size() : end + 2;
        }
    };
    // When the word does not match, only blanks and comments have been passed, so alternatives can
    // be tried one after another with ||.
    auto eat = [&](std::string_view word) {
        skip();
        if (src.compare(p, word.size(), word) != 0) return false;
        p += word.size();
        return true;
    };
    if (!eat("S{") && !eat("S(") && !eat("static_cast<S>(")) return std::nullopt;
    skip();
    size_t digits = p;
    while (p < src.size() && std::isdigit(static_cast<unsigned char>(src[p]))) ++p;
    // An id given by a variable, as in S{id}, has no digits and is not a literal.
    if (p == digits) return std::nullopt;
    uint32_t id = std::stoul(src.substr(digits, p - digits));
    // The suffix is optional, so the result is not looked at.
    eat("u");
    if (!eat("}") && !eat(")")) return std::nullopt;
    if (!eat(",")) return std::nullopt;
    return id;
}

// What the source text of an argument says about its kind.
MessageArg argument_kind(std::string arg) {
    while (!arg.empty() && std::isspace(static_cast<unsigned char>(arg.front()))) arg.erase(0, 1);
    while (!arg.empty() && std::isspace(static_cast<unsigned char>(arg.back()))) arg.pop_back();
    auto has = [&](std::string_view w) { return arg.find(w) != std::string::npos; };
    auto ends = [&](std::string_view w) {
        return arg.size() >= w.size() && arg.compare(arg.size() - w.size(), w.size(), w) == 0;
    };
    if (arg.empty()) return MessageArg::none;
    // The signs of a text are tested before the casts, and some of them anywhere in the argument,
    // so to_string(int(n)) counts as text.
    if (arg[0] == '"' || has("std::string") || has("to_string(") || has("path_to_utf8(") ||
        ends(".c_str()") || ends(".string()") || ends(".u8string()") || arg.rfind("tr(", 0) == 0)
        return MessageArg::text;
    // Skips one minus sign, so -12 is a number. A lone minus leaves i equal to the size and is
    // not.
    size_t i = arg[0] == '-' ? 1 : 0;
    if (i < arg.size() && arg.find_first_not_of("0123456789", i) == std::string::npos)
        return MessageArg::number;
    // rfind with position 0 can match only at the very start. An argument such as uint32_t(n)
    // therefore matches none of the casts and stays undecided.
    for (std::string_view cast : {"int(", "int32_t(", "static_cast<int>(", "static_cast<int32_t>(", "(int)"})
        if (arg.rfind(cast, 0) == 0) return MessageArg::number;
    return MessageArg::none;  // cannot tell
}

// Every fmt call in the program's sources with a literal id passes the kind
// of value the message's placeholder takes (a port number goes in as text
// for message 164, for instance). Arguments whose kind cannot be told from
// the source text are left alone.
TEST_F(Messages, CallSitesPassThePlaceholdersKind) {
    namespace fs = std::filesystem;
    const fs::path root = ZV_MESSAGES_SOURCE_DIR;
    int checked = 0;
    for (const char* dir : {"gamedata", "sound", "board", "net", "frontend", "launcher", "tool"}) {
        // A folder that is absent is passed over without a failure.
        if (!fs::exists(root / dir)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / dir)) {
            auto ext = entry.path().extension();
            if (ext != ".cpp" && ext != ".h") continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream ss;
            ss << in.rdbuf();
            const std::string src = ss.str();
            for (size_t at = src.find("fmt("); at != std::string::npos; at = src.find("fmt(", at + 1)) {
                // A name character just before means the match is the tail of a longer name, such
                // as my_fmt(, and not a call of fmt.
                if (at > 0 && (std::isalnum(static_cast<unsigned char>(src[at - 1])) || src[at - 1] == '_'))
                    continue;
                size_t p = at + 4;
                std::optional<uint32_t> id = literal_id(src, p);
                if (!id) continue;
                // The argument runs to the parenthesis that closes the call.
                int depth = 0;
                std::string arg;
                // Brackets inside the argument raise the depth, so only a closing one at depth 0
                // ends it. In fmt(S{164}, std::to_string(port)) the first closing parenthesis
                // brings the depth from 1 to 0 and the second stops the loop.
                for (; p < src.size(); ++p) {
                    char c = src[p];
                    if (c == '(' || c == '{' || c == '[') ++depth;
                    if (c == ')' || c == '}' || c == ']') {
                        if (depth == 0) break;
                        --depth;
                    }
                    arg += c;
                }
                std::string where =
                    entry.path().string() + ": fmt(S{" + std::to_string(*id) + "}," + arg + ")";
                // Comes before the argument's kind is looked at, so a literal id past the table
                // fails even when that kind cannot be told.
                EXPECT_LT(*id, kMessageCount) << where;
                MessageArg want = message_arg(S{*id});
                MessageArg got = argument_kind(arg);
                if (got == MessageArg::none) continue;
                ++checked;
                // A message without a placeholder gets its value appended, whichever kind it is,
                // so there is nothing to compare.
                if (want != MessageArg::none) {
                    EXPECT_EQ(got, want) << where;
                }
            }
        }
    }
    // Goes into the test report. The test also passes when no call was found, and this count is
    // what shows it.
    RecordProperty("checked_call_sites", checked);
}

}  // namespace
