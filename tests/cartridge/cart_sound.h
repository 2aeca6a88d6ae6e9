// Test cartridge, host side: what the sound program does, for the tests
// that check its output.
#pragma once

#include <cstdint>

inline constexpr const char* kCartSoundKeys[8] = {"u10", "u11", "u12", "u13", "u33", "u34", "u35", "u36"};
inline constexpr uint32_t kCartSoundStartPitch = 0x10;  // step 0x400 before any command
inline constexpr uint32_t kCartSoundPitchVar = 0x3900;  // data memory: step per sample
inline constexpr uint32_t kCartSoundPhaseVar = 0x3901;  // data memory: next sample
inline constexpr uint32_t kCartSoundBuffer = 0x3800;    // autobuffer ring
inline constexpr uint32_t kCartSoundBufferLen = 256;

// Step per sample of the sawtooth after command `cmd`.
inline constexpr uint32_t cart_sound_step(uint32_t cmd) {
    return ((cmd & 0xFF) << 6) & 0xFFFF;
}
