// Settings: loading from game.ini with defaults and clamps, saving only what
// changed, and the DIP-switch word.
#include "frontend/settings.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "frontend/ini.h"

namespace {

const char* const* default_keys(int player) {
    return player == 0 ? kDefaultKeysP1 : kDefaultKeysP2;
}

// Players count from 0 in the code and from 1 in game.ini: player 0, binding 0 gives
// "input.p1.high_quick".
std::string input_key(int player, int i) {
    return "input.p" + std::to_string(player + 1) + "." + kButtonKeys[i];
}
std::string pad_key(int player, int i) {
    return "pad.p" + std::to_string(player + 1) + "." + kButtonKeys[i];
}

}  // namespace

// Each field is assigned from the file or from the default given here, so nothing from before the
// call survives in them. These defaults count, not the struct's initialisers: vsync starts false
// in the struct but is true here when the key is absent.
void Settings::load(const Ini& ini) {
    volume = std::clamp(ini.num("audio.volume", 100), 0, 400);
    audio_filter = ini.flag("audio.filter", false);
    fullscreen = ini.flag("video.fullscreen", false);
    filter_linear = Ini::lower(ini.str("video.filter", "nearest")) == "linear";
    integer_scale = ini.flag("video.integer_scale", true);
    vsync = ini.flag("video.vsync", true);
    pace = ini.flag("video.pace", true);
    scanlines = std::clamp(ini.num("video.scanlines", 0), 0, 2);
    crt = std::clamp(ini.num("video.crt", 0), 0, 2);
    scale = std::clamp(ini.num("video.scale", 3), 1, 8);
    display = std::max(ini.num("video.display", 0), 0);
    deadzone = ini.num("pad.deadzone", 12000);
    check_updates = ini.flag("launcher.check_updates", true);
    language = Ini::lower(ini.str("launcher.language", "auto"));
    if (language != "es" && language != "en") language = "auto";
    blood_level = std::clamp(ini.num("game.blood_level", 3), 0, 3);
    blood_white = Ini::lower(ini.str("game.blood_color", "red")) == "white";
    finishing_moves = ini.flag("game.finishing_moves", true);
    demo_sounds = ini.flag("game.demo_sounds", true);
    display_warning = ini.flag("game.display_warning", true);
    free_play = ini.flag("game.free_play", true);
    // The mask drops stray bits, which dsw() would otherwise have to keep away from its other
    // switches.
    coinage_bits = uint32_t(ini.num("game.coinage_bits", 0x3E00)) & kCoinageMask;
    for (int p = 0; p < 2; ++p) {
        PlayerControls& pc = players[p];
        for (int i = 0; i < kButtonCount; ++i) {
            std::string text = ini.str(input_key(p, i), default_keys(p)[i]);
            pc.keys[i] = key_from_text(text);
            // An empty text is a deliberate unbinding and stays quiet; only a text that names no
            // key is logged, and it too leaves the binding at 0.
            if (pc.keys[i] == 0 && !text.empty()) SDL_Log("[input] tecla desconocida '%s'", text.c_str());
            pc.pad[i] = parse_pad(ini.str(pad_key(p, i), kDefaultPad[i]));
        }
        pc.pad_index = p == 0 ? ini.num("pad.p1_index", 0) : ini.num("pad.p2_index", 1);
        pc.device = parse_device(ini.str(p == 0 ? "input.p1.device" : "input.p2.device", "both"));
    }
}

// Reads the file again and compares setting by setting. The defaults passed below must equal those
// in load(): with a different one, a changed setting whose key is absent could look equal and
// never be written.
bool Settings::save(const std::string& path, std::string* err) const {
    // A missing file compares every setting with its default; a file that
    // exists but cannot be read is not compared with defaults and rewritten.
    Ini file;
    std::string text;
    bool missing = false;
    if (Ini::read_file(path, &text, &missing, err))
        file.load_text(text, path);
    else if (!missing)
        return false;

    std::vector<std::pair<std::string, std::string>> changes;
    // Compares with the file's raw number, before any clamp: a volume of 900 loads as 400, so the
    // next save writes 400.
    auto num = [&](const char* key, int def, int value) {
        if (file.num(key, def) != value) changes.emplace_back(key, std::to_string(value));
    };
    auto flag = [&](const char* key, bool def, bool value) {
        if (file.flag(key, def) != value) changes.emplace_back(key, value ? "1" : "0");
    };
    // Any text other than `when_true` counts as false, as in load(), so an unknown word is left in
    // the file while the setting is false.
    auto choice = [&](const char* key, const char* def, const char* when_true, bool value,
                      const char* when_false) {
        if ((Ini::lower(file.str(key, def)) == when_true) != value)
            changes.emplace_back(key, value ? when_true : when_false);
    };

    num("audio.volume", 100, volume);
    flag("audio.filter", false, audio_filter);
    flag("video.fullscreen", false, fullscreen);
    choice("video.filter", "nearest", "linear", filter_linear, "nearest");
    flag("video.integer_scale", true, integer_scale);
    flag("video.vsync", true, vsync);
    num("video.scanlines", 0, scanlines);
    num("video.crt", 0, crt);
    num("video.display", 0, display);
    flag("launcher.check_updates", true, check_updates);
    // Compared without lowering case, so "ES", loaded as "es", is rewritten in its plain form.
    if (file.str("launcher.language", "auto") != language)
        changes.emplace_back("launcher.language", language);
    num("game.blood_level", 3, blood_level);
    choice("game.blood_color", "red", "white", blood_white, "red");
    flag("game.finishing_moves", true, finishing_moves);
    flag("game.demo_sounds", true, demo_sounds);
    flag("game.display_warning", true, display_warning);
    flag("game.free_play", true, free_play);
    // Both sides are compared under the mask: 0x3E01 in the file equals 0x3E00 here and is left
    // alone.
    if ((uint32_t(file.num("game.coinage_bits", 0x3E00)) & kCoinageMask) != coinage_bits) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "0x%04X", coinage_bits);
        changes.emplace_back("game.coinage_bits", buf);
    }
    num("pad.p1_index", 0, players[0].pad_index);
    num("pad.p2_index", 1, players[1].pad_index);
    for (int p = 0; p < 2; ++p) {
        const char* key = p == 0 ? "input.p1.device" : "input.p2.device";
        int device = players[p].device;
        // The range check keeps the index inside the three names; any other value is written as
        // "both".
        if (parse_device(file.str(key, "both")) != device)
            changes.emplace_back(key, device >= 0 && device < 3 ? kDeviceNames[device] : kDeviceNames[0]);
    }
    for (int p = 0; p < 2; ++p) {
        const PlayerControls& pc = players[p];
        for (int i = 0; i < kButtonCount; ++i) {
            std::string ik = input_key(p, i);
            // Scancodes are compared, not texts, so "q" for Q keeps the user's spelling, and an
            // unknown name stays while the key is unbound.
            if (key_from_text(file.str(ik, default_keys(p)[i])) != pc.keys[i])
                changes.emplace_back(ik, key_text(pc.keys[i]));
            std::string pk = pad_key(p, i);
            if (parse_pad(file.str(pk, kDefaultPad[i])) != pc.pad[i])
                changes.emplace_back(pk, pad_text(pc.pad[i]));
        }
    }
    // With nothing changed the file is not touched, nor created if it was missing.
    if (changes.empty()) return true;
    return Ini::update_file(path, changes, err);
}

// The base word has bits 0 to 5 and 9 to 13 clear for the settings to fill in, and all others set.
// With the defaults of load() the result is 0xFFFFF1FF.
uint32_t Settings::dsw() const {
    uint32_t w = 0xFFFFC1C0u;
    w |= uint32_t(blood_level) & 3u;
    w |= demo_sounds ? 1u << 2 : 0;
    w |= finishing_moves ? 1u << 3 : 0;
    w |= display_warning ? 1u << 4 : 0;
    // This switch is inverted: red blood sets bit 5, white leaves it clear.
    w |= blood_white ? 0 : 1u << 5;
    // Free play takes over the coinage field with 0x3000, a value absent from kCoinage.
    // `coinage_bits` itself is kept, so turning free play off brings the chosen coinage back.
    w |= free_play ? 0x3000u : coinage_bits & kCoinageMask;
    return w;
}
