// zv_tool: checks, describes, converts, compares and imports the game's data.
#include <csignal>

#include "tool/tool.h"

int main(int argc, char** argv) {
    // A file-size limit fails the write that reaches it (and the write is
    // reported) instead of killing the program with its files half written.
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    return zv_tool_main(argc, argv);
}
