// zv_tool run as a program: `env` (shell assignments or a limit command)
// goes in front of it; its exit code, standard output and error come back.
#pragma once

#include <string>

#include "tests/gamedata/install_fixtures.h"

inline fx::Result tool(const std::string& args, const std::string& env = "") {
    return fx::run(env + fx::q(std::string(ZV_TOOL)) + " " + args);
}
