/*
 * Turns a controller snapshot and the keyboard state into one player word: read_pad copies the
 * whole pad once, then player_word tests each binding against both sources, clears its bit when
 * either is down, and last settles opposite directions. Nothing is kept between calls.
 */
#include "frontend/input.h"

PadReading read_pad(SDL_GameController* pad) {
    PadReading r;
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b)
        r.buttons[size_t(b)] = SDL_GameControllerGetButton(pad, SDL_GameControllerButton(b)) != 0;
    for (int a = 0; a < SDL_CONTROLLER_AXIS_MAX; ++a)
        r.axes[size_t(a)] = SDL_GameControllerGetAxis(pad, SDL_GameControllerAxis(a));
    return r;
}

namespace {

bool key_down(const uint8_t* keys, int key_count, int32_t sc) {
    // Scancode 0 counts as unbound, and the upper bound keeps a stored code past the array from
    // being read.
    return keys && sc > 0 && sc < key_count && keys[sc] != 0;
}

bool pad_down(const PadReading& pad, const PadBinding& b) {
    if (b.code < 0) return false;
    if (b.kind == PadBinding::axis)
        return b.code < SDL_CONTROLLER_AXIS_MAX && pad.axes[size_t(b.code)] > kAxisPress;
    return b.code < SDL_CONTROLLER_BUTTON_MAX && pad.buttons[size_t(b.code)];
}

}  // namespace

uint32_t player_word(const PlayerControls& c, int deadzone, const uint8_t* keys, int key_count,
                     const PadReading* pad) {
    uint32_t word = 0xFFFFFFFF;
    if (!pad && !keys) return word;
    int lx = 0, ly = 0;
    if (pad) {
        lx = pad->axes[SDL_CONTROLLER_AXIS_LEFTX];
        ly = pad->axes[SDL_CONTROLLER_AXIS_LEFTY];
    }
    for (int i = 0; i < kButtonCount; ++i) {
        bool on = key_down(keys, key_count, c.keys[size_t(i)]);
        if (pad) {
            on = on || pad_down(*pad, c.pad[size_t(i)]);
            // The left stick steers whatever the pad bindings are; a tilt of exactly the dead zone
            // does not count.
            on = on || (i == kBindUp && ly < -deadzone) || (i == kBindDown && ly > deadzone) ||
                 (i == kBindLeft && lx < -deadzone) || (i == kBindRight && lx > deadzone);
        }
        if (on) word &= ~kButtonBits[size_t(i)];
    }
    const uint32_t lr = kButtonBits[kBindLeft] | kButtonBits[kBindRight];
    // Left and right together release both; up and down together keep up, by setting down's bit
    // back to 1.
    if ((word & lr) == 0) word |= lr;
    if ((word & kButtonBits[kBindUp]) == 0) word |= kButtonBits[kBindDown];
    return word;
}
