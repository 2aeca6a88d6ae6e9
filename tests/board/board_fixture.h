// Shared set-up of the board tests: a board started from the test
// cartridge built into the build tree.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "board/machine.h"
#include "tests/cartridge/cart_layout.h"
#include "tests/common/test_files.h"

// Builds the paths a board test hands to Machine::init, all below the build-time directory
// ZV_CART_DIR, with the sound files added on request.
inline std::string cart_path(const std::string& rel) {
    return std::string(ZV_CART_DIR) + "/" + rel;
}

inline std::vector<std::string> cart_sound_paths() {
    std::vector<std::string> out;
    for (const char* key : {"u10", "u11", "u12", "u13", "u33", "u34", "u35", "u36"}) {
        std::string p = cart_path(std::string("sound/") + key + ".bin");
        if (FILE* f = std::fopen(p.c_str(), "rb")) {
            std::fclose(f);
            out.push_back(p);
        }
    }
    // With seven of the eight files present the list is emptied, so a caller gets either the full
    // set in key order or nothing, and no file can slip into another's position.
    if (out.size() != 8) out.clear();
    return out;
}

inline MachinePaths cart_paths(bool with_sound) {
    MachinePaths p;
    p.rom = cart_path("rom/cart.bin");
    p.disk = cart_path("disk/cart.img");
    if (with_sound) p.sound = cart_sound_paths();
    return p;
}

using test_files::read_bytes;
