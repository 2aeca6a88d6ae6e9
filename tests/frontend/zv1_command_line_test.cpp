// zv1's command line as the user types it, on the real program: every value
// that is refused is named in one line before anything runs, with what the
// option takes; clamped values say which value was used; the usage text
// asked for goes to standard output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/frontend/zv1_runner.h"

using namespace zv1test;

namespace {

struct Outputs {
    int code = -1;
    std::string out, err;
};

// zv1 in the scratch folder with standard output and error apart.
Outputs run_apart(const Scratch& s, const std::vector<std::string>& args) {
    std::string cmd = "cd ";
    cmd.append(quote(s.dir.string())).append(" && timeout -s KILL 120 ").append(quote(ZV1_PATH));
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

TEST(Zv1CommandLine, EveryBadValueIsNamedBeforeAnythingRuns) {
    Scratch s;
    const std::string ini = s.cart_ini().string();
    const std::string frames = " (se acepta un número entero de 0 a 9223372036854775807)\n";
    struct Case {
        std::vector<std::string> args;  // after --config <cartridge> --headless
        int code;
        std::string line;  // the first line of standard error
    } cases[] = {
        {{"--frames", "abc"}, 1, "--frames: valor no válido: \"abc\"" + frames},
        {{"--frames", "-5"}, 1, "--frames: valor no válido: \"-5\"" + frames},
        {{"--frames", "-5x"}, 1, "--frames: valor no válido: \"-5x\"" + frames},
        {{"--frames", "5x"}, 1, "--frames: valor no válido: \"5x\"" + frames},
        {{"--frames", "18446744073709551617"},
         1,
         "--frames: valor no válido: \"18446744073709551617\"" + frames},
        {{"--frames"}, 1, "--frames: falta un valor (uso: --frames <n>)\n"},
        {{"--screenshot", "x", "f.png"}, 1, "--screenshot: valor no válido: \"x\"" + frames},
        {{"--screenshot", "5"}, 1, "--screenshot: falta un valor (uso: --screenshot <n> <f>)\n"},
        {{"--save-at", "x", "f.state"}, 1, "--save-at: valor no válido: \"x\"" + frames},
        {{"--sessions", "abc"},
         1,
         "--sessions: valor no válido: \"abc\" (se acepta un número entero de 0 a 2147483647)\n"},
        {{"--net-loss", "500", "--rollback-test"},
         1,
         "--net-loss: valor no válido: \"500\" (se acepta un número entero de 0 a 100)\n"},
        {{"--net-lag", "-3", "--rollback-test"},
         1,
         "--net-lag: valor no válido: \"-3\" (se acepta un número entero de 0 a 10000)\n"},
        {{"--delay", "two", "--rollback-test"},
         1,
         "--delay: valor no válido: \"two\" (se acepta un número entero de 0 a 8)\n"},
        {{"--rollback-test", "6x"},
         1,
         "--rollback-test: valor no válido: \"6x\" (se acepta un número entero de 0 a 14)\n"},
        {{"--host", "70000"},
         1,
         "--host: puerto no válido: 70000 (debe estar entre 1 y 65535, o 0 para el de game.ini)\n"},
        {{"--host", "7000x"},
         1,
         "--host: puerto no válido: 7000x (debe estar entre 1 y 65535, o 0 para el de game.ini)\n"},
        {{"--join"}, 1, "--join: falta un valor (uso: --join <ip[:puerto]>)\n"},
        {{"--join", ":7000"},
         1,
         "--join: valor no válido: \":7000\" (se acepta ip[:puerto], con la dirección del anfitrión)\n"},
        {{"--wav"}, 1, "--wav: falta un valor (uso: --wav <f>)\n"},
        // An unknown option (also what --host does not take as its port) is
        // named before the usage text.
        {{"--bogus"}, 1, "opción desconocida: --bogus\n"},
        {{"--host", "abc"}, 1, "opción desconocida: abc\n"},
        // Clamped values run, and say what was used.
        {{"--rollback-test", "99", "--frames", "3"},
         0,
         "--rollback-test: 99 está fuera de 0-14; se usa 14\n"},
        {{"--delay", "99", "--rollback-test", "2", "--frames", "3"},
         0,
         "--delay: 99 está fuera de 0-8; se usa 8\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--config", ini, "--headless"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string label;
        for (const std::string& a : c.args) label += a + " ";
        SCOPED_TRACE(label);
        Outputs o = run_apart(s, args);
        EXPECT_EQ(o.code, c.code) << o.err;
        EXPECT_EQ(first_line(o.err), c.line) << o.err;
        EXPECT_EQ(o.out, "");
        if (c.code != 0) {
            // Refused before anything ran: no board, no title line.
            EXPECT_EQ(o.err.find("fps"), std::string::npos) << o.err;
            EXPECT_EQ(o.err.find("[net] calculando"), std::string::npos) << o.err;
            EXPECT_EQ(o.err.find("[disk]"), std::string::npos) << o.err;
            // The unknown option is followed by the usage text; no other refusal is.
            const bool unknown = c.line.rfind("opción desconocida", 0) == 0;
            EXPECT_EQ(o.err.find("zv1 [opciones]\n") != std::string::npos, unknown) << o.err;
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
