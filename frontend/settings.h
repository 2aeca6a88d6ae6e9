// The user's settings kept in game.ini: sound, video, launcher, the game
// board's operator settings (its DIP switches) and both players' keyboard
// and gamepad bindings. Loaded with a default and a clamp per key; saved by
// rewriting only the keys whose value differs from what the file says.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct Ini;

inline constexpr int kButtonCount = 12;

// One gamepad binding: an SDL game-controller button or axis; code -1 is
// unbound.
struct PadBinding {
    enum Kind : uint8_t { button = 0, axis = 1 };
    uint8_t kind = button;
    int32_t code = -1;
    bool operator==(const PadBinding&) const = default;
};

// One player's bindings, in binding order (bit i of the input word).
struct PlayerControls {
    std::array<int32_t, kButtonCount> keys{};  // SDL scancodes; 0 unbound
    std::array<PadBinding, kButtonCount> pad{};
    int32_t pad_index = -1;  // index into the owner's open gamepads; -1 none
    int32_t device = 0;      // 0 keyboard and gamepad, 1 keyboard, 2 gamepad
};

// Binding names (game.ini keys) in binding order.
extern const char* const kButtonKeys[kButtonCount];
// Default bindings as game.ini texts: SDL key names, gamepad names.
extern const char* const kDefaultKeysP1[kButtonCount];
extern const char* const kDefaultKeysP2[kButtonCount];
extern const char* const kDefaultPad[kButtonCount];
// Device texts by value: "both", "keyboard", "pad".
extern const char* const kDeviceNames[3];

struct Coinage {
    uint32_t bits;
    const char* name;
};
inline constexpr int kCoinageCount = 17;
extern const Coinage kCoinage[kCoinageCount];

inline constexpr uint32_t kCoinageMask = 0x3E00;

struct Settings {
    int32_t volume = 100;  // percent, 0..400
    bool audio_filter = false;
    bool fullscreen = false;
    bool filter_linear = false;  // false: nearest
    bool integer_scale = true;
    bool vsync = false;
    bool pace = true;
    int32_t scanlines = 0;  // 0 off, 1 soft, 2 strong
    int32_t crt = 0;        // 0 off, 1 subtle, 2 strong
    int32_t scale = 3;      // initial window size in multiples of 320x240
    int32_t display = 0;    // monitor index from 0
    int32_t deadzone = 12000;
    bool check_updates = true;
    std::string language = "auto";  // "auto", "es" or "en"
    int32_t blood_level = 3;        // 0..3
    bool blood_white = false;       // false: red
    bool finishing_moves = true;
    bool demo_sounds = true;
    bool display_warning = true;
    bool free_play = true;
    uint32_t coinage_bits = 0x3E00;  // only bits 9..13
    std::array<PlayerControls, 2> players{};
    // Scratch of a binding capture; never read from or written to game.ini.
    int32_t cap_button = -1;
    uint32_t cap_pad = 0;
    uint64_t cap_since = 0;

    // Fills every field but the capture scratch; never fails.
    void load(const Ini& ini);
    // Writes the keys that differ from the file at `path` (UTF-8). True when
    // nothing had to be written or the write succeeded.
    bool save(const std::string& path, std::string* err = nullptr) const;
    // The board's DIP-switch word.
    uint32_t dsw() const;
    // Sets the message language from ZV_LANG, else `language`, else the
    // system's preferred locales.
    void apply_language() const;
    // The SDL display of `display` (SDL2 displays are indices; 0 primary).
    int display_id() const;

    // Binding capture of row `row` of player `player` (capture.cpp): fed
    // every input event while it runs; `pads` are the owner's open game
    // controllers. 0 still waiting, 1 finished (bound or unbound), 2
    // cancelled.
    int capture(const SDL_Event& e, int player, int row, const std::vector<SDL_GameController*>& pads);
    // Texts naming a binding in the controls table; "-" when unbound.
    std::string key_label(int player, int row) const;
    std::string pad_label(int player, int row) const;
    // The player's default keys and controller bindings; device and
    // controller index stay.
    void reset_bindings(int player);
};

// "" -> unbound button; "+name" -> axis; else button. Unknown names give code -1.
PadBinding parse_pad(const std::string& text);
// "keyboard" 1, "pad" 2, anything else 0 (any case).
int parse_device(const std::string& text);

// SDL2's name of a key as SDL2 gives it before its video starts ("" when
// it has none). The names are a fixed table of ours: SDL's own table changes
// once its video runs (X11 renames the Application key "Menu").
const char* key_name(int32_t scancode);
// Scancode of a key text in game.ini: a key name of key_name's (any case),
// or "Scancode N" for keys whose name would not read back. 0 when unknown.
int32_t key_from_text(const std::string& text);
// The text written for a scancode: "" for 0, its key name when that reads
// back to the same key, else "Scancode N".
std::string key_text(int32_t scancode);
// The text written for a gamepad binding: "" unbound, "+axis" or "button";
// "?" for a code SDL has no name for.
std::string pad_text(const PadBinding& pad);

// Index of the display to use among `count` displays (0 when out of range).
int display_index(int display, int count);
