// The command line: usage text and dispatch.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "gamedata/messages.h"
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

// An option of a command: its name, and whether the next argument is its
// value (taken as it stands, whatever it begins with).
struct Option {
    const char* name;
    bool valued;
};

// The commands with what each needs after its name, its usage line and
// its options.
struct Command {
    const char* name;
    std::vector<const char*> needed;
    const char* usage;  // the command's line of kUsage
    std::vector<Option> options;
};

const Command kCommands[] = {
    {"verify", {"<carpeta>"}, "zv_tool verify <carpeta>", {}},
    {"info", {"<imagen>"}, "zv_tool info <imagen>", {}},
    {"extract", {"<imagen>", "<out.raw>"}, "zv_tool extract <imagen> <out.raw>", {}},
    {"disasm", {"<archivo>", "<base_hex>"}, "zv_tool disasm <archivo> <base_hex> [inicio_hex] [n]", {}},
    {"sector", {"<imagen>", "<lba>"}, "zv_tool sector <imagen> <lba> [n]", {}},
    {"import",
     {"<carpeta|zip|chd|img>..."},
     "zv_tool import <carpeta|zip|chd|img>... [--data <carpeta>]",
     {{"--data", true}}},
    {"diskdiff",
     {"<a>", "<b>"},
     "zv_tool diskdiff <a> <b> [--ranges-only]   (img, raw, chd o carpeta de datos)",
     {{"--ranges-only", false}}},
};

// The first argument after the command that looks like an option ("--"
// and anything) and is none of the command's, or null. Such a word is a
// slip ("--data=/x", "--range-only"), never a file to read: a file whose
// name begins so is given as ./--name.
const char* unknown_option(const Command& command, int argc, char** argv) {
    for (int i = 2; i < argc; i++) {
        if (std::strncmp(argv[i], "--", 2) != 0) continue;
        const Option* known = nullptr;
        for (const Option& o : command.options)
            if (std::strcmp(argv[i], o.name) == 0) known = &o;
        if (!known) return argv[i];
        if (known->valued) i++;
    }
    return nullptr;
}

// A 32-bit number written whole: digits of `base` only (base 16 may start
// with 0x; base 0 takes decimal, 0x hexadecimal and 0 octal, as strtoul),
// no blanks, no sign, nothing after it.
bool read_u32(const char* s, int base, uint32_t* out) {
    if (!std::isxdigit(static_cast<unsigned char>(s[0]))) return false;
    if (base == 0 && !std::isdigit(static_cast<unsigned char>(s[0]))) return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(s, &end, base);
    if (errno != 0 || end == s || *end != '\0' || v > 0xFFFFFFFFull) return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

// `what` names the value and says that it is not valid ("LBA no válido").
int refuse(const char* command, const char* what, const char* value, const char* accepted) {
    std::fprintf(stderr, "%s: %s: \"%s\" (se acepta %s)\n", command, what, value, accepted);
    return 1;
}

constexpr const char kHex32[] = "un número hexadecimal de 32 bits, p. ej. 80000000";
constexpr const char kNumber32[] = "un número de 0 a 4294967295, decimal o hexadecimal con 0x";

int sector(int argc, char** argv) {
    uint32_t lba = 0, count = 1;
    if (!read_u32(argv[3], 0, &lba)) return refuse("sector", "LBA no válido", argv[3], kNumber32);
    if (argc >= 5 && (!read_u32(argv[4], 10, &count) || count == 0))
        return refuse("sector", "número de sectores no válido", argv[4],
                      "un número entero de 1 a 4294967295");
    return cmd_sector(argv[2], lba, count);
}

int disasm(int argc, char** argv) {
    uint32_t base = 0, start = 0, count = 64;
    if (!read_u32(argv[3], 16, &base)) return refuse("disasm", "base no válida", argv[3], kHex32);
    start = base;
    if (argc >= 5 && !read_u32(argv[4], 16, &start))
        return refuse("disasm", "inicio no válido", argv[4], kHex32);
    if (argc >= 6 && !read_u32(argv[5], 0, &count))
        return refuse("disasm", "número de palabras no válido", argv[5], kNumber32);
    return cmd_disasm(argv[2], base, start, count);
}

int dispatch(int argc, char** argv) {
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return 1;
    }
    const std::string cmd = argv[1];
    if (cmd == "--help" || cmd == "-h") {  // asked for: the usage is the answer
        std::fputs(kUsage, stdout);
        return 0;
    }
    const Command* command = nullptr;
    for (const Command& c : kCommands)
        if (cmd == c.name) command = &c;
    if (!command) {
        std::fprintf(stderr, "comando desconocido: %s\n", cmd.c_str());
        std::fputs(kUsage, stderr);
        return 1;
    }
    if (const char* option = unknown_option(*command, argc, argv)) {
        std::fprintf(stderr, "%s: opción desconocida: %s\nuso: %s\n", command->name, option, command->usage);
        return 1;
    }
    // What is missing after the command, named, with the command's usage.
    const size_t given = static_cast<size_t>(argc - 2);
    if (given < command->needed.size()) {
        std::fprintf(stderr, "%s: falta %s\nuso: %s\n", command->name, command->needed[given],
                     command->usage);
        return 1;
    }
    if (cmd == "verify") return cmd_verify(argv[2]);
    if (cmd == "info") return cmd_info(argv[2]);
    if (cmd == "import") return cmd_import(argc, argv);
    if (cmd == "extract") return cmd_extract(argv[2], argv[3]);
    if (cmd == "sector") return sector(argc, argv);
    if (cmd == "disasm") return disasm(argc, argv);
    return cmd_diskdiff(argv[2], argv[3], argc >= 5 && std::strcmp(argv[4], "--ranges-only") == 0);
}

// The command's result once what it printed has reached standard output.
// A reader that has gone (`zv_tool ... | head -1`) ends the command quietly
// with a failure, as it asked for no more; any other failed write (a full
// disk) is told.
int output_reached(int code) {
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return code;
    const int why = errno != 0 ? errno : EIO;
    if (why != EPIPE)
        std::fprintf(stderr, "Error: no se pudo escribir la salida: %s\n", system_text(why).c_str());
    return 1;
}

}  // namespace

// diskdiff holds whole disks in memory: an image too large for it, or a name
// the platform cannot convert, ends with a message, not an abort.
int zv_tool_main(int argc, char** argv) {
    try {
        return output_reached(dispatch(argc, argv));
    } catch (const std::bad_alloc&) {
        std::fflush(stdout);
        std::fputs("Error: memoria insuficiente\n", stderr);
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "Error: %s\n", e.what());
    }
    return 1;
}
