// Binding capture: the user picks a row of the controls table, then presses
// the input. A key binds on its press; a controller button binds on its
// release, so that holding it for a second can cancel as Esc does. An input
// bound to a row leaves every other row of the same player.
#include <SDL.h>

#include "frontend/settings.h"

namespace {

// Event times are whole milliseconds and the test is "greater than", so 999 ms (999000000) still
// binds and 1000 ms cancels.
constexpr uint64_t kHoldCancelNs = 999999999;

// Turns SDL's instance id, which events carry, into a position in `pads`; empty slots are skipped
// and -1 means not found.
int pad_position(const std::vector<SDL_GameController*>& pads, SDL_JoystickID id) {
    for (size_t i = 0; i < pads.size(); ++i)
        if (pads[i] && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pads[i])) == id) return int(i);
    return -1;
}

void bind_pad(PlayerControls& c, int row, PadBinding b, const std::vector<SDL_GameController*>& pads,
              SDL_JoystickID id) {
    for (int r = 0; r < kButtonCount; ++r)
        if (r != row && c.pad[size_t(r)] == b) c.pad[size_t(r)] = {};
    c.pad[size_t(row)] = b;
    // The player also moves to the controller that was pressed; an id not in `pads` leaves the old
    // choice.
    int at = pad_position(pads, id);
    if (at >= 0) c.pad_index = at;
}

}  // namespace

// Returns 0 while capture should go on, 1 when the row has changed (bound or cleared) and 2 when
// the user cancelled. `player` and `row` index the arrays directly, so they must be in range.
int Settings::capture(const SDL_Event& e, int player, int row, const std::vector<SDL_GameController*>& pads) {
    PlayerControls& c = players[size_t(player)];
    switch (e.type) {
        case SDL_KEYDOWN: {
            if (e.key.repeat) return 0;
            // A key press drops a button still held, so its later release binds nothing.
            cap_button = -1;
            SDL_Scancode sc = e.key.keysym.scancode;
            if (sc == SDL_SCANCODE_ESCAPE) return 2;
            // Clears the row's key and its controller binding together. Like Esc, this comes
            // before the device test, so both keys still work when other keys are refused.
            if (sc == SDL_SCANCODE_BACKSPACE) {
                c.keys[size_t(row)] = 0;
                c.pad[size_t(row)] = {};
                return 1;
            }
            if (c.device == 2) return 0;
            for (int r = 0; r < kButtonCount; ++r)
                if (r != row && c.keys[size_t(r)] == int32_t(sc)) c.keys[size_t(r)] = 0;
            c.keys[size_t(row)] = int32_t(sc);
            return 1;
        }
        case SDL_CONTROLLERAXISMOTION: {
            int axis = e.caxis.axis;
            // Only the triggers bind, and only from 16000 of SDL's 32767 up, so a light touch or a
            // stick movement is ignored.
            if ((axis != SDL_CONTROLLER_AXIS_TRIGGERLEFT && axis != SDL_CONTROLLER_AXIS_TRIGGERRIGHT) ||
                e.caxis.value < 16000 || c.device == 1)
                return 0;
            bind_pad(c, row, {PadBinding::axis, axis}, pads, e.caxis.which);
            return 1;
        }
        case SDL_CONTROLLERBUTTONDOWN:
            if (e.cbutton.button == SDL_CONTROLLER_BUTTON_GUIDE || c.device == 1) return 0;
            cap_button = e.cbutton.button;
            cap_pad = uint32_t(e.cbutton.which);
            // SDL2 stamps events in milliseconds; the hold limit is in nanoseconds.
            cap_since = uint64_t(e.cbutton.timestamp) * 1000000;
            return 0;
        case SDL_CONTROLLERBUTTONUP: {
            // Only the release of the press noted above counts: same button, same controller. A
            // button already down when capture began therefore binds nothing on release.
            if (cap_button < 0 || e.cbutton.button != cap_button || uint32_t(e.cbutton.which) != cap_pad)
                return 0;
            cap_button = -1;
            if (uint64_t(e.cbutton.timestamp) * 1000000 - cap_since > kHoldCancelNs) return 2;
            bind_pad(c, row, {PadBinding::button, e.cbutton.button}, pads, e.cbutton.which);
            return 1;
        }
        default:
            return 0;
    }
}

std::string Settings::key_label(int player, int row) const {
    int32_t sc = players[size_t(player)].keys[size_t(row)];
    if (sc == 0) return "-";
    return key_name(sc);
}

std::string Settings::pad_label(int player, int row) const {
    const PadBinding& b = players[size_t(player)].pad[size_t(row)];
    if (b.code < 0) return "-";
    return pad_text(b);
}

// Keys differ between player 0 and the others, while the controller defaults are shared; the
// device choice and `pad_index` stay as they are.
void Settings::reset_bindings(int player) {
    PlayerControls& c = players[size_t(player)];
    const char* const* keys = player == 0 ? kDefaultKeysP1 : kDefaultKeysP2;
    for (int i = 0; i < kButtonCount; ++i) {
        c.keys[size_t(i)] = key_from_text(keys[i]);
        c.pad[size_t(i)] = parse_pad(kDefaultPad[i]);
    }
}
