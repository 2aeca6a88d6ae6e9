// Binding names and defaults, and the texts of keys and gamepad bindings in
// game.ini. Key texts are SDL2's scancode names as SDL2 gives them before its
// video starts (a table of our own, key_names_text.h); gamepad texts are SDL2's
// game-controller button and axis names (SDL3 uses the same texts for every
// button and axis SDL2 has; SDL3's extra buttons misc2..misc6 have no SDL2
// equal and read as unbound).
#include <SDL.h>

#include <cstdlib>

#include "frontend/ini.h"
#include "frontend/key_names_text.h"
#include "frontend/settings.h"

const char* const kButtonKeys[kButtonCount] = {
    "high_quick", "high_medium", "high_fierce", "low_quick", "low_medium", "low_fierce",
    "up",         "down",        "left",        "right",     "start",      "coin",
};

const char* const kDefaultKeysP1[kButtonCount] = {
    "Q", "W", "E", "A", "S", "D", "Up", "Down", "Left", "Right", "1", "5",
};

const char* const kDefaultKeysP2[kButtonCount] = {
    "Insert",   "Home",     "PageUp",   "Delete",   "End", "PageDown",
    "Keypad 8", "Keypad 5", "Keypad 4", "Keypad 6", "2",   "6",
};

const char* const kDefaultPad[kButtonCount] = {
    "x",    "y",      "rightshoulder", "a",       "b",     "+righttrigger",
    "dpup", "dpdown", "dpleft",        "dpright", "start", "back",
};

const char* const kDeviceNames[3] = {"both", "keyboard", "pad"};

const Coinage kCoinage[kCoinageCount] = {
    {0x3E00, "USA-1"},      {0x3C00, "USA-2"},    {0x3A00, "USA-3"},    {0x3800, "USA-4"},
    {0x3400, "USA-9"},      {0x3200, "USA-10"},   {0x3600, "USA-ECA"},  {0x2E00, "German-1"},
    {0x2C00, "German-2"},   {0x2A00, "German-3"}, {0x2800, "German-4"}, {0x2600, "German-ECA"},
    {0x1E00, "French-1"},   {0x1C00, "French-2"}, {0x1A00, "French-3"}, {0x1800, "French-4"},
    {0x1600, "French-ECA"},
};

PadBinding parse_pad(const std::string& text) {
    if (text.empty()) return {};
    if (text[0] == '+')
        return {PadBinding::axis, int32_t(SDL_GameControllerGetAxisFromString(text.c_str() + 1))};
    return {PadBinding::button, int32_t(SDL_GameControllerGetButtonFromString(text.c_str()))};
}

int parse_device(const std::string& text) {
    std::string t = Ini::lower(text);
    if (t == "keyboard") return 1;
    if (t == "pad") return 2;
    return 0;
}

namespace {

constexpr const char kScancodePrefix[] = "scancode ";

// "Scancode N" (any case) for 0 < N < SDL_NUM_SCANCODES, else 0.
int32_t numbered_key(const std::string& text) {
    const size_t n = sizeof kScancodePrefix - 1;
    if (text.size() <= n || text.size() > n + 3 || Ini::lower(text.substr(0, n)) != kScancodePrefix) return 0;
    int32_t v = 0;
    for (size_t i = n; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return 0;
        v = v * 10 + (text[i] - '0');
    }
    return v > 0 && v < SDL_NUM_SCANCODES ? v : 0;
}

// Whether game.ini's reader gives back `value` unchanged when it is written
// as a key's value (a " #" or " ;" inside would be cut as a comment).
bool survives_ini(const std::string& value) {
    Ini ini;
    ini.load_text("[k]\nk = " + value + "\n", "");
    return ini.str("k.k", "") == value;
}

}  // namespace

const char* key_name(int32_t scancode) {
    for (const KeyName& k : kKeyNames) {
        if (k.scancode == scancode) return k.name;
    }
    return "";
}

int32_t key_from_text(const std::string& text) {
    if (text.empty()) return 0;
    // The first key of a name, as SDL's own look-up gives it ("Return"
    // names two keys).
    const std::string wanted = Ini::lower(text);
    for (const KeyName& k : kKeyNames) {
        if (Ini::lower(k.name) == wanted) return k.scancode;
    }
    return numbered_key(text);
}

std::string key_text(int32_t scancode) {
    if (scancode == 0) return "";
    const std::string name = key_name(scancode);
    // The name is used when it leads back to this very key: some keys have
    // no name, two share one ("Return"), and "Keypad #" would be cut at its
    // " #".
    if (!name.empty() && survives_ini(name) && key_from_text(name) == scancode) return name;
    return "Scancode " + std::to_string(scancode);
}

std::string pad_text(const PadBinding& pad) {
    if (pad.code < 0) return "";
    const char* name = pad.kind == PadBinding::axis
                           ? SDL_GameControllerGetStringForAxis(SDL_GameControllerAxis(pad.code))
                           : SDL_GameControllerGetStringForButton(SDL_GameControllerButton(pad.code));
    std::string text = pad.kind == PadBinding::axis ? "+" : "";
    return text + (name ? name : "?");
}
