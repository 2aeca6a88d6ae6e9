// zv_tool: checks, describes, converts, compares and imports the game's data.
#include "gamedata/write_signals.h"
#include "tool/tool.h"

int main(int argc, char** argv) {
    // A write into a pipe whose reader has gone, or past a file-size limit,
    // fails and is reported instead of killing the program.
    ignore_write_signals();
    return zv_tool_main(argc, argv);
}
