// The launcher is not part of this program yet.
#include <cstdio>

#include "frontend/launcher_entry.h"

int run_launcher(const std::string&) {
    std::fputs("el launcher aún no está disponible: usa zv1 --config <game.ini> ...\n", stderr);
    return 1;
}
