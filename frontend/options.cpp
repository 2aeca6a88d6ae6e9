#include "frontend/options.h"

#include <cstdio>
#include <filesystem>
#include <limits>
#include <system_error>

#include "gamedata/paths.h"

namespace {

constexpr const char kUsage[] =
    "zv1 [opciones]\n"
    "  --config <game.ini>   archivo de configuración (por defecto game.ini junto al exe o en el cwd)\n"
    "  --data <carpeta>      jugar con la carpeta de datos que preparó zv_tool import\n"
    "  --interp              no usar código recompilado (sólo intérprete)\n"
    "  --capture             registrar entradas de función y volcar capture/ al salir (o con F8)\n"
    "  --headless            sin ventana (pruebas automáticas)\n"
    "  --frames <n>          salir tras n frames\n"
    "  --screenshot <n> <f>  guardar el frame n como BMP, o como PNG si f termina en .png\n"
    "  --load <state>        cargar un savestate al arrancar\n"
    "  --record <f>          grabar las entradas de cada frame (el núcleo es determinista)\n"
    "  --replay <f>          reproducir entradas grabadas con --record\n"
    "  --input-script <f>    guion de texto: 'desde hasta p1 p2' (hex, activo bajo) por línea\n"
    "  --wav <f>             volcar el audio de la placa DCS a un WAV (también con --headless)\n"
    "  --save-at <n> <f>     guardar un savestate en el frame n (pruebas)\n"
    "  --sessions <n>        pruebas: n partidas seguidas en el mismo proceso (con --headless)\n"
    "  --launcher [--data d] abrir el launcher (también sin argumentos)\n"
    "online (1vs1 con rollback, UDP):\n"
    "  --host [puerto]       ser anfitrión (jugador 1); puerto por defecto 7845\n"
    "  --join <ip[:puerto]>  unirse a un anfitrión (jugador 2)\n"
    "  --delay <n>           frames de retardo de entrada (0-8, por defecto [net] delay = 2)\n"
    "  --rollback-test [n]   prueba local sin red: P1 y P2 locales pasando por el rollback,\n"
    "                        retrocediendo n frames cada 7 (por defecto 6)\n"
    "  --net-lag <ms>        pruebas: latencia artificial de envío\n"
    "  --net-loss <pct>      pruebas: pérdida artificial de paquetes\n";

bool starts_with_digit(const std::string& s) {
    return !s.empty() && s[0] >= '0' && s[0] <= '9';
}

// A port given on the command line must name a real UDP port, or be 0:
// not given, so that game.ini's [net] port is used.
bool port_ok(int64_t p) {
    return p >= 0 && p <= 65535;
}

std::string bad_port(const std::string& text) {
    return "puerto no válido: " + text + " (debe estar entre 1 y 65535, o 0 para el de game.ini)\n";
}

}  // namespace

const char* usage_text() {
    return kUsage;
}

void usage() {
    std::fputs(kUsage, stderr);
}

int64_t parse_int64(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool neg = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) neg = text[i++] == '-';
    // Accumulate negatively so INT64_MIN fits; saturate instead of overflowing.
    int64_t v = 0;
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        int d = text[i] - '0';
        if (v < (kMin + d) / 10) {
            v = kMin;
            continue;
        }
        v = v * 10 - d;
    }
    if (neg) return v;
    return v == kMin ? std::numeric_limits<int64_t>::max() : -v;
}

int32_t parse_int32(const std::string& text) {
    int64_t v = parse_int64(text);
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

CommandLine parse_command_line(const std::vector<std::string>& args) {
    CommandLine cl;
    if (args.size() <= 1) {
        cl.kind = CommandLine::kLauncher;
        return cl;
    }
    if (args[1] == "--launcher") {
        cl.kind = CommandLine::kLauncher;
        if (args.size() >= 4 && args[2] == "--data") cl.launcher_data = args[3];
        return cl;
    }
    Options& o = cl.opts;
    o.net.port = 0;    // not given: game.ini decides
    o.net.delay = -1;  // not given: game.ini decides
    size_t i = 1;
    bool ended = false;
    // The argument of an option is the next one; when there is none it is
    // empty and the walk ends after this option.
    auto next = [&]() -> std::string {
        if (i + 1 < args.size()) return args[++i];
        ended = true;
        return std::string();
    };
    for (; i < args.size() && !ended; ++i) {
        const std::string& a = args[i];
        if (a == "--config") {
            o.config = next();
        } else if (a == "--data") {
            o.data = next();
        } else if (a == "--interp") {
            o.interp = true;
        } else if (a == "--capture") {
            o.capture = true;
        } else if (a == "--headless") {
            o.headless = true;
        } else if (a == "--frames") {
            o.frames = parse_int64(next());
        } else if (a == "--screenshot") {
            o.screenshot_frame = parse_int64(next());
            if (!ended)
                o.screenshot = next();
            else
                o.screenshot.clear();
        } else if (a == "--load") {
            o.load = next();
        } else if (a == "--record") {
            o.record = next();
        } else if (a == "--replay") {
            o.replay = next();
        } else if (a == "--input-script") {
            o.input_script = next();
        } else if (a == "--wav") {
            o.wav = next();
        } else if (a == "--save-at") {
            o.save_at_frame = parse_int64(next());
            if (!ended)
                o.save_at = next();
            else
                o.save_at.clear();
        } else if (a == "--sessions") {
            int64_t n = parse_int64(next());
            cl.sessions = n < 2 ? 1 : n;
        } else if (a == "--host") {
            o.net_mode = NetMode::host;
            if (i + 1 < args.size() && starts_with_digit(args[i + 1])) {
                const std::string& p = args[++i];
                int64_t port = parse_int64(p);
                if (!port_ok(port)) {
                    cl.kind = CommandLine::kFail;
                    cl.message = bad_port(p);
                    return cl;
                }
                o.net.port = static_cast<int32_t>(port);
            }
        } else if (a == "--join") {
            o.net_mode = NetMode::guest;
            std::string t = next();
            size_t colon = t.rfind(':');
            if (colon == std::string::npos) {
                o.net.peer = t;
            } else {
                std::string p = t.substr(colon + 1);
                int64_t port = parse_int64(p);
                // Only a written 0 stands for "not given": an empty or
                // mistyped port is refused.
                if (!port_ok(port) || (port == 0 && !starts_with_digit(p))) {
                    cl.kind = CommandLine::kFail;
                    cl.message = bad_port(p);
                    return cl;
                }
                o.net.peer = t.substr(0, colon);
                o.net.port = static_cast<int32_t>(port);
            }
        } else if (a == "--delay") {
            o.net.delay = parse_int32(next());
        } else if (a == "--rollback-test") {
            o.net_mode = NetMode::rollback_test;
            if (i + 1 < args.size() && starts_with_digit(args[i + 1])) {
                o.net.test_depth = parse_int32(args[++i]);
            } else {
                o.net.test_depth = 6;
            }
        } else if (a == "--net-lag") {
            o.net.lag_ms = parse_int32(next());
        } else if (a == "--net-loss") {
            o.net.loss_pct = parse_int32(next());
        } else {
            cl.kind = (a == "--help" || a == "-h") ? CommandLine::kUsageOk : CommandLine::kUsageFail;
            return cl;
        }
    }
    if (o.net.test_depth < 0) o.net.test_depth = 0;
    if (o.net.test_depth > 14) o.net.test_depth = 14;
    if (o.net_mode != NetMode::local && !o.load.empty()) {
        cl.kind = CommandLine::kFail;
        cl.message = "--load no se puede usar en red (los dos lados deben arrancar igual)\n";
    }
    // An online run's inputs come from both sides and may be replaced by a
    // rollback: there is nothing to record or replay.
    if ((o.net_mode == NetMode::host || o.net_mode == NetMode::guest) &&
        (!o.record.empty() || !o.replay.empty())) {
        cl.kind = CommandLine::kFail;
        cl.message =
            "--record y --replay no se pueden usar en red (las grabaciones son de partidas locales)\n";
    }
    return cl;
}

std::string find_config(const std::string& config) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::exists(path_from_utf8(config), ec)) return config;
    fs::path dir = exe_dir();
    for (const fs::path& cand : {dir / "game.ini", dir / ".." / "game.ini", dir / ".." / ".." / "game.ini"}) {
        std::error_code e2;
        if (fs::symlink_status(cand, e2).type() != fs::file_type::not_found && !e2) return path_to_utf8(cand);
    }
    return config;
}

std::string session_screenshot(const std::string& name, int64_t i) {
    namespace fs = std::filesystem;
    fs::path p = path_from_utf8(name);
    fs::path stem = p.stem();
    std::string file = path_to_utf8(stem) + "_" + std::to_string(i) + path_to_utf8(p.extension());
    return path_to_utf8(p.parent_path() / path_from_utf8(file));
}
