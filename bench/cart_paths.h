// The test cartridge's files under `dir`: boot ROM, disk image and the
// eight sound ROMs in board order.
#pragma once

#include <string>

#include "board/machine.h"

inline MachinePaths cart_paths(const std::string& dir) {
    MachinePaths paths;
    paths.rom = dir + "/rom/cart.bin";
    paths.disk = dir + "/disk/cart.img";
    for (const char* k : {"u10", "u11", "u12", "u13", "u33", "u34", "u35", "u36"})
        paths.sound.push_back(dir + "/sound/" + k + ".bin");
    return paths;
}
