// Program entry of zv1.
#include "frontend/run_game.h"
#include "gamedata/paths.h"

int main(int argc, char** argv) {
    return zv1_main(utf8_args(argc, argv));
}
