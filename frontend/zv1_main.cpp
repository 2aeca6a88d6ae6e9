// Program entry of zv1.
#include <cstdio>

#include "gamedata/paths.h"

int main(int argc, char** argv) {
    auto args = utf8_args(argc, argv);
    std::printf("zv1: el programa aún no ejecuta juegos (%zu argumentos)\n", args.size() - 1);
    return 0;
}
