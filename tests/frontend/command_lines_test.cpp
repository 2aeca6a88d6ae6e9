// The command lines of zv1 and zv_tool as the user types them, on the real
// programs: every value that is refused is named in one line before
// anything runs, with what the option or command takes; clamped values say
// which value was used; a missing argument of zv_tool names its command and
// shows that command's usage line; the usage text asked for goes to
// standard output.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/frontend/zv1_runner.h"

using namespace zv1test;

namespace {

struct Outputs {
    int code = -1;
    std::string out, err;
};

// A program in the scratch folder with standard output and error apart.
Outputs run_apart(const Scratch& s, const std::vector<std::string>& args, const char* program = ZV1_PATH) {
    std::string cmd = "cd ";
    cmd.append(quote(s.dir.string())).append(" && timeout -s KILL 120 ").append(quote(program));
    for (const std::string& a : args) cmd.append(" ").append(quote(a));
    cmd.append(" > out.txt 2> err.txt");
    int st = std::system(cmd.c_str());
    Outputs o;
    o.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    o.out = read_text(s.dir / "out.txt");
    o.err = read_text(s.dir / "err.txt");
    return o;
}

std::string first_line(const std::string& text) {
    return text.substr(0, text.find('\n') + 1);
}

}  // namespace

TEST(CommandLines, EveryBadValueIsNamedBeforeAnythingRuns) {
    Scratch s;
    const std::string ini = s.cart_ini().string();
    // A 40-sector raw disk and a small file to disassemble.
    {
        std::string disk(40 * 512, '\0');
        disk.replace(0, 15, "Zorvath Rampart");
        std::ofstream(s.dir / "disk.raw", std::ios::binary) << disk;
        std::ofstream(s.dir / "f.bin", std::ios::binary) << std::string(64, '\0');
    }
    const std::string frames = " (se acepta un número entero de 0 a 9223372036854775807)\n";
    const std::string number32 = " (se acepta un número de 0 a 4294967295, decimal o hexadecimal con 0x)\n";
    const std::string hex32 = " (se acepta un número hexadecimal de 32 bits, p. ej. 80000000)\n";
    const std::string count = " (se acepta un número entero de 1 a 4294967295)\n";
    enum Program { zv1, tool };
    struct Case {
        Program program;
        std::vector<std::string> args;  // zv1: after --config <cartridge> --headless
        int code;
        std::string line;  // the first line of standard error
        std::string next;  // the line after it, when one must follow ("" = none checked)
    } cases[] = {
        {zv1, {"--frames", "abc"}, 1, "--frames: valor no válido: \"abc\"" + frames, ""},
        {zv1, {"--frames", "-5"}, 1, "--frames: valor no válido: \"-5\"" + frames, ""},
        {zv1, {"--frames", "-5x"}, 1, "--frames: valor no válido: \"-5x\"" + frames, ""},
        {zv1, {"--frames", "5x"}, 1, "--frames: valor no válido: \"5x\"" + frames, ""},
        {zv1,
         {"--frames", "18446744073709551617"},
         1,
         "--frames: valor no válido: \"18446744073709551617\"" + frames,
         ""},
        {zv1, {"--frames"}, 1, "--frames: falta un valor (uso: --frames <n>)\n", ""},
        {zv1, {"--screenshot", "x", "f.png"}, 1, "--screenshot: valor no válido: \"x\"" + frames, ""},
        {zv1, {"--screenshot", "5"}, 1, "--screenshot: falta un valor (uso: --screenshot <n> <f>)\n", ""},
        {zv1, {"--save-at", "x", "f.state"}, 1, "--save-at: valor no válido: \"x\"" + frames, ""},
        {zv1,
         {"--sessions", "abc"},
         1,
         "--sessions: valor no válido: \"abc\" (se acepta un número entero de 0 a 2147483647)\n",
         ""},
        {zv1,
         {"--net-loss", "500", "--rollback-test"},
         1,
         "--net-loss: valor no válido: \"500\" (se acepta un número entero de 0 a 100)\n",
         ""},
        {zv1,
         {"--net-lag", "-3", "--rollback-test"},
         1,
         "--net-lag: valor no válido: \"-3\" (se acepta un número entero de 0 a 10000)\n",
         ""},
        {zv1,
         {"--delay", "two", "--rollback-test"},
         1,
         "--delay: valor no válido: \"two\" (se acepta un número entero de 0 a 8)\n",
         ""},
        {zv1,
         {"--rollback-test", "6x"},
         1,
         "--rollback-test: valor no válido: \"6x\" (se acepta un número entero de 0 a 14)\n",
         ""},
        {zv1,
         {"--host", "70000"},
         1,
         "--host: puerto no válido: 70000 (debe estar entre 1 y 65535, o 0 para el de game.ini)\n",
         ""},
        {zv1,
         {"--host", "7000x"},
         1,
         "--host: puerto no válido: 7000x (debe estar entre 1 y 65535, o 0 para el de game.ini)\n",
         ""},
        {zv1, {"--join"}, 1, "--join: falta un valor (uso: --join <ip[:puerto]>)\n", ""},
        {zv1,
         {"--join", ":7000"},
         1,
         "--join: valor no válido: \":7000\" (se acepta ip[:puerto], con la dirección del anfitrión)\n",
         ""},
        {zv1, {"--wav"}, 1, "--wav: falta un valor (uso: --wav <f>)\n", ""},
        // An empty data folder (an unset variable) is refused, not taken
        // as the working folder.
        {zv1, {"--data", "", "--frames", "1"}, 1, "--data: falta un valor (uso: --data <carpeta>)\n", ""},
        // An unknown option (also what --host does not take as its port) is
        // named before the usage text.
        {zv1, {"--bogus"}, 1, "opción desconocida: --bogus\n", "zv1 [opciones]\n"},
        {zv1, {"--host", "abc"}, 1, "opción desconocida: abc\n", "zv1 [opciones]\n"},
        // Clamped values run, and say what was used.
        {zv1,
         {"--rollback-test", "99", "--frames", "3"},
         0,
         "--rollback-test: 99 está fuera de 0-14; se usa 14\n",
         ""},
        {zv1,
         {"--delay", "99", "--rollback-test", "2", "--frames", "3"},
         0,
         "--delay: 99 está fuera de 0-8; se usa 8\n",
         ""},
        // zv_tool: the command whose argument is missing, with its usage line.
        {tool,
         {"extract", "f.chd"},
         1,
         "extract: falta <out.raw>\n",
         "uso: zv_tool extract <imagen> <out.raw>\n"},
        {tool,
         {"sector", "disk.raw"},
         1,
         "sector: falta <lba>\n",
         "uso: zv_tool sector <imagen> <lba> [n]\n"},
        {tool, {"bogus"}, 1, "comando desconocido: bogus\n", "uso:\n"},
        // A word that looks like an option and is none of its command's is
        // refused with the command's usage line, never read as a file.
        {tool,
         {"verify", "--all"},
         1,
         "verify: opción desconocida: --all\n",
         "uso: zv_tool verify <carpeta>\n"},
        {tool, {"info", "--"}, 1, "info: opción desconocida: --\n", "uso: zv_tool info <imagen>\n"},
        {tool,
         {"extract", "disk.raw", "--out=x.raw"},
         1,
         "extract: opción desconocida: --out=x.raw\n",
         "uso: zv_tool extract <imagen> <out.raw>\n"},
        {tool,
         {"disasm", "--file", "0"},
         1,
         "disasm: opción desconocida: --file\n",
         "uso: zv_tool disasm <archivo> <base_hex> [inicio_hex] [n]\n"},
        {tool,
         {"sector", "--image", "0"},
         1,
         "sector: opción desconocida: --image\n",
         "uso: zv_tool sector <imagen> <lba> [n]\n"},
        {tool,
         {"diskdiff", "disk.raw", "disk.raw", "--range-only"},
         1,
         "diskdiff: opción desconocida: --range-only\n",
         "uso: zv_tool diskdiff <a> <b> [--ranges-only]   (img, raw, chd o carpeta de datos)\n"},
        // Numbers read whole; an LBA or a count past the disk is an error.
        {tool,
         {"sector", "disk.raw", "999999999"},
         1,
         "sector: el LBA 999999999 está fuera del disco (sectores 0 a 39)\n",
         ""},
        {tool,
         {"sector", "disk.raw", "38", "5"},
         1,
         "sector: 5 sectores desde el LBA 38 pasan del final del disco (sectores 0 a 39)\n",
         ""},
        {tool, {"sector", "disk.raw", "abc"}, 1, "sector: LBA no válido: \"abc\"" + number32, ""},
        {tool, {"sector", "disk.raw", "-1", "1"}, 1, "sector: LBA no válido: \"-1\"" + number32, ""},
        {tool, {"disasm", "f.bin", "zz"}, 1, "disasm: base no válida: \"zz\"" + hex32, ""},
        {tool, {"sector", "disk.raw", "1x"}, 1, "sector: LBA no válido: \"1x\"" + number32, ""},
        {tool,
         {"sector", "disk.raw", "4294967296"},
         1,
         "sector: LBA no válido: \"4294967296\"" + number32,
         ""},
        {tool,
         {"sector", "disk.raw", "40"},
         1,
         "sector: el LBA 40 está fuera del disco (sectores 0 a 39)\n",
         ""},
        {tool,
         {"sector", "disk.raw", "0x27", "2"},
         1,
         "sector: 2 sectores desde el LBA 39 pasan del final del disco (sectores 0 a 39)\n",
         ""},
        {tool,
         {"sector", "disk.raw", "0", "-1"},
         1,
         "sector: número de sectores no válido: \"-1\"" + count,
         ""},
        {tool,
         {"sector", "disk.raw", "0", "0"},
         1,
         "sector: número de sectores no válido: \"0\"" + count,
         ""},
        {tool,
         {"sector", "disk.raw", "0", "2x"},
         1,
         "sector: número de sectores no válido: \"2x\"" + count,
         ""},
        {tool, {"disasm", "f.bin", "800000000"}, 1, "disasm: base no válida: \"800000000\"" + hex32, ""},
        {tool, {"disasm", "f.bin", "0", "-4"}, 1, "disasm: inicio no válido: \"-4\"" + hex32, ""},
        {tool,
         {"disasm", "f.bin", "0", "0", "ten"},
         1,
         "disasm: número de palabras no válido: \"ten\"" + number32,
         ""},
        {tool, {"verify", "/nonexistent"}, 1, "verify: la carpeta /nonexistent no existe\n", ""},
        {tool, {"verify", "f.bin"}, 1, "verify: f.bin no es una carpeta\n", ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        if (c.program == zv1) args.insert(args.begin(), {"--config", ini, "--headless"});
        std::string label = c.program == zv1 ? "zv1 " : "zv_tool ";
        for (const std::string& a : c.args) label += a + " ";
        SCOPED_TRACE(label);
        Outputs o = run_apart(s, args, c.program == zv1 ? ZV1_PATH : ZV_TOOL_PATH);
        EXPECT_EQ(o.code, c.code) << o.err;
        EXPECT_EQ(first_line(o.err), c.line) << o.err;
        if (!c.next.empty()) {
            EXPECT_EQ(first_line(o.err.substr(c.line.size())), c.next) << o.err;
        }
        EXPECT_EQ(o.out, "");
        if (c.code != 0) {
            // Refused before anything ran: no board, no session, no dump.
            EXPECT_EQ(o.err.find("[net] calculando"), std::string::npos) << o.err;
            EXPECT_EQ(o.err.find("[disk]"), std::string::npos) << o.err;
            // Only an unknown option or command is followed by the usage.
            const bool unknown =
                c.line.rfind("opción desconocida", 0) == 0 || c.line.rfind("comando", 0) == 0;
            EXPECT_EQ(o.err.find("zv1 [opciones]\n") != std::string::npos ||
                          o.err.find("uso:\n") != std::string::npos,
                      unknown)
                << o.err;
        }
    }
    // Asked for, the usage goes to standard output, exit 0.
    for (const char* help : {"--help", "-h"}) {
        SCOPED_TRACE(help);
        Outputs o = run_apart(s, {"--headless", help});
        EXPECT_EQ(o.code, 0);
        EXPECT_EQ(o.err, "");
        EXPECT_EQ(o.out.rfind("zv1 [opciones]\n", 0), 0u) << o.out;
        EXPECT_NE(o.out.find("  --net-loss <pct>      pruebas: pérdida artificial de paquetes\n"),
                  std::string::npos);
    }
}
