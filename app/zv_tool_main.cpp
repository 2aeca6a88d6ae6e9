// zv_tool: checks, describes, converts, compares and imports the game's data.
#include "tool/tool.h"

int main(int argc, char** argv) {
    return zv_tool_main(argc, argv);
}
