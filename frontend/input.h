// A player's input word from the keyboard and a game controller. Active
// low: bit i is 0 while binding i is pressed; 0xFFFFFFFF is nothing pressed.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>

#include "frontend/settings.h"

// 1 << i for binding i, in binding order.
inline constexpr std::array<uint32_t, kButtonCount> kButtonBits = {
    1u << 0, 1u << 1, 1u << 2, 1u << 3, 1u << 4,  1u << 5,
    1u << 6, 1u << 7, 1u << 8, 1u << 9, 1u << 10, 1u << 11,
};
inline constexpr int kBindUp = 6, kBindDown = 7, kBindLeft = 8, kBindRight = 9;
// A trigger bound as an axis presses above this value.
inline constexpr int kAxisPress = 16000;

// What one game controller shows at the moment of polling.
struct PadReading {
    std::array<bool, SDL_CONTROLLER_BUTTON_MAX> buttons{};
    std::array<int16_t, SDL_CONTROLLER_AXIS_MAX> axes{};
};

PadReading read_pad(SDL_GameController* pad);

// Player word from the keyboard state (`keys`, `key_count` entries; null
// when the keyboard is not read) and the controller (null when none).
uint32_t player_word(const PlayerControls& c, int deadzone, const uint8_t* keys, int key_count,
                     const PadReading* pad);
