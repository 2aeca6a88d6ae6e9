// The command line: usage text and dispatch.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "tool/tool.h"

namespace {

const char kUsage[] =
    "uso:\n"
    "  zv_tool verify <carpeta>\n"
    "  zv_tool info <imagen>\n"
    "  zv_tool extract <imagen> <out.raw>\n"
    "  zv_tool disasm <archivo> <base_hex> [inicio_hex] [n]\n"
    "  zv_tool sector <imagen> <lba> [n]\n"
    "  zv_tool import <carpeta|zip|chd|img>... [--data <carpeta>]\n"
    "  zv_tool diskdiff <a> <b> [--ranges-only]   (img, raw, chd o carpeta de datos)\n";

uint32_t hex_arg(const char* s) {
    return static_cast<uint32_t>(std::strtoul(s, nullptr, 16));
}

int dispatch(int argc, char** argv) {
    if (argc < 3) {
        std::fputs(kUsage, stderr);
        return 1;
    }
    std::string cmd = argv[1];
    if (cmd == "verify") return cmd_verify(argv[2]);
    if (cmd == "info") return cmd_info(argv[2]);
    if (cmd == "import") return cmd_import(argc, argv);
    if (argc >= 4) {
        if (cmd == "extract") return cmd_extract(argv[2], argv[3]);
        if (cmd == "sector") {
            uint32_t lba = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 0));
            uint32_t count = argc >= 5 ? static_cast<uint32_t>(std::atoi(argv[4])) : 1;
            return cmd_sector(argv[2], lba, count);
        }
        if (cmd == "disasm") {
            uint32_t base = hex_arg(argv[3]);
            uint32_t start = argc >= 5 ? hex_arg(argv[4]) : base;
            uint32_t count = argc >= 6 ? static_cast<uint32_t>(std::strtoul(argv[5], nullptr, 0)) : 64;
            return cmd_disasm(argv[2], base, start, count);
        }
        if (cmd == "diskdiff")
            return cmd_diskdiff(argv[2], argv[3], argc >= 5 && std::strcmp(argv[4], "--ranges-only") == 0);
    }
    std::fputs("comando desconocido\n", stderr);
    return 1;
}

}  // namespace

// diskdiff holds whole disks in memory: an image too large for it, or a name
// the platform cannot convert, ends with a message, not an abort.
int zv_tool_main(int argc, char** argv) {
    try {
        return dispatch(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fflush(stdout);
        std::fputs("Error: memoria insuficiente\n", stderr);
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "Error: %s\n", e.what());
    }
    return 1;
}
