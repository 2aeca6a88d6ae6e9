/*
 * Turns the command line into a CommandLine value that says what to do (run, open the launcher,
 * show usage or fail) and with which options. parse_command_line walks the arguments once through
 * small local helpers; the first fault changes cl.kind, which ends the walk, and rules about
 * combined options are checked only after a clean walk. It prints nothing: messages and notes are
 * returned as text. Two further functions settle paths: find_config looks for a game.ini to use,
 * and session_screenshot numbers the image names of repeated sessions.
 */
#include "frontend/options.h"

#include <cstdio>
#include <filesystem>
#include <limits>
#include <system_error>
#include <vector>

#include "gamedata/paths.h"

namespace {

// Kept by hand beside the parser: an option added to the chain in parse_command_line, or a limit
// changed there, has to be changed here too.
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

// Decides whether an optional number follows --host or --rollback-test; "-5" does not qualify, so
// it is left to be read as an option.
bool starts_with_digit(const std::string& s) {
    return !s.empty() && s[0] >= '0' && s[0] <= '9';
}

// A port given on the command line must name a real UDP port, or be 0:
// not given, so that game.ini's [net] port is used.
bool port_ok(int64_t p) {
    return p >= 0 && p <= 65535;
}

std::string bad_port(const std::string& option, const std::string& text) {
    return option + ": puerto no válido: " + text +
           " (debe estar entre 1 y 65535, o 0 para el de game.ini)\n";
}

// The one-line refusals of the command line: the option, the value given
// and what the option takes.
std::string bad_value(const std::string& option, const std::string& value, const std::string& accepted) {
    return option + ": valor no válido: \"" + value + "\" (se acepta " + accepted + ")\n";
}

std::string missing_value(const std::string& option, const std::string& form) {
    return option + ": falta un valor (uso: " + form + ")\n";
}

std::string range_text(int64_t lo, int64_t hi) {
    return "un número entero de " + std::to_string(lo) + " a " + std::to_string(hi);
}

constexpr int64_t kMaxFrame = std::numeric_limits<int64_t>::max();
constexpr int64_t kMaxSessions = std::numeric_limits<int32_t>::max();
constexpr int64_t kMaxLagMs = 10000;

}  // namespace

const char* usage_text() {
    return kUsage;
}

void usage() {
    std::fputs(kUsage, stderr);
}

// Accepts an optional '-' followed by digits alone, to the end of the text: "", "-", "+5" and "7 "
// are refused. *value is written only on success.
bool read_whole_decimal(const std::string& text, int64_t* value) {
    const bool neg = !text.empty() && text[0] == '-';
    size_t i = neg ? 1 : 0;
    if (i == text.size()) return false;
    // Negatively, so that INT64_MIN fits; a number beyond 64 bits is refused.
    int64_t v = 0;
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        const int d = text[i] - '0';
        // Tests before multiplying, as signed overflow is undefined. Division rounds toward zero,
        // which makes the bound exact: at v = -922337203685477580 the digit 8 gives that same
        // bound and passes, reaching INT64_MIN, while 9 gives a bound ending in 579 and is
        // refused.
        if (v < (kMin + d) / 10) return false;
        v = v * 10 - d;
    }
    // 9223372036854775808 without a sign reaches INT64_MIN here, and its negation does not fit in
    // 64 bits.
    if (!neg && v == kMin) return false;
    *value = neg ? v : -v;
    return true;
}

CommandLine parse_command_line(const std::vector<std::string>& args) {
    CommandLine cl;
    if (args.size() <= 1) {
        cl.kind = CommandLine::kLauncher;
        return cl;
    }
    // Recognised only as the first argument; further on it falls through to the unknown option
    // case. --data counts only right after it and with a value, and whatever else follows is
    // ignored.
    if (args[1] == "--launcher") {
        cl.kind = CommandLine::kLauncher;
        if (args.size() >= 4 && args[2] == "--data") cl.launcher_data = args[3];
        return cl;
    }
    Options& o = cl.opts;
    o.net.port = 0;    // not given: game.ini decides
    o.net.delay = -1;  // not given: game.ini decides
    size_t i = 1;
    // The first fault ends the walk: one line says what was wrong, and
    // nothing runs.
    auto fail = [&](const std::string& line) {
        cl.kind = CommandLine::kFail;
        cl.message = line;
    };
    // The argument of an option is the next one; without one the option
    // is refused, named with the form it takes.
    auto next = [&](const std::string& option, const char* form, std::string* value) {
        // The value is taken as it stands, even when it looks like another option: in "--config
        // --interp" the file name is "--interp". i moves onto the value, so the loop's own ++i
        // then steps past it.
        if (i + 1 >= args.size()) {
            fail(missing_value(option, form));
            return false;
        }
        *value = args[++i];
        return true;
    };
    // A number argument: read whole (no sign or characters other than a
    // leading '-' and digits) and inside lo..hi.
    auto number = [&](const std::string& option, const char* form, int64_t lo, int64_t hi, int64_t* value) {
        std::string text;
        if (!next(option, form, &text)) return false;
        if (!read_whole_decimal(text, value) || *value < lo || *value > hi) {
            fail(bad_value(option, text, range_text(lo, hi)));
            return false;
        }
        return true;
    };
    // A value the program limits instead of refusing: a number above `hi`
    // is taken as `hi`, and a line says so.
    auto clamp_note = [&](const std::string& option, const std::string& text, int64_t hi, int64_t* value) {
        // Checks the upper side only: callers have ruled out negatives beforehand. "--delay 12"
        // becomes 8 with a note, and the run goes on.
        if (*value <= hi) return;
        cl.notes.push_back(option + ": " + text + " está fuera de 0-" + std::to_string(hi) + "; se usa " +
                           std::to_string(hi) + "\n");
        *value = hi;
    };
    // Any kind other than kRun stops the walk, so arguments after a fault or after --help are not
    // looked at.
    for (; i < args.size() && cl.kind == CommandLine::kRun; ++i) {
        // Bound to the option's own string, so it still names the option once next() has moved i
        // to the value.
        const std::string& a = args[i];
        int64_t n = 0;
        std::string text;
        if (a == "--config") {
            if (next(a, "--config <game.ini>", &o.config)) cl.config_given = true;
        } else if (a == "--data") {
            // An empty folder (an unset variable) is no data folder: the run
            // would take the working folder's game.ini in its place.
            if (next(a, "--data <carpeta>", &o.data) && o.data.empty())
                fail(missing_value(a, "--data <carpeta>"));
        } else if (a == "--interp") {
            o.interp = true;
        } else if (a == "--capture") {
            o.capture = true;
        } else if (a == "--headless") {
            o.headless = true;
        } else if (a == "--frames") {
            if (number(a, "--frames <n>", 0, kMaxFrame, &n)) o.frames = n;
        } else if (a == "--screenshot") {
            // The frame is stored only when the file name was there as well; number() moves i
            // first, so the order of the two calls is the order on the command line.
            if (number(a, "--screenshot <n> <f>", 0, kMaxFrame, &n) &&
                next(a, "--screenshot <n> <f>", &o.screenshot))
                o.screenshot_frame = n;
        } else if (a == "--load") {
            next(a, "--load <state>", &o.load);
        } else if (a == "--record") {
            next(a, "--record <f>", &o.record);
        } else if (a == "--replay") {
            next(a, "--replay <f>", &o.replay);
        } else if (a == "--input-script") {
            next(a, "--input-script <f>", &o.input_script);
        } else if (a == "--wav") {
            next(a, "--wav <f>", &o.wav);
        } else if (a == "--save-at") {
            if (number(a, "--save-at <n> <f>", 0, kMaxFrame, &n) && next(a, "--save-at <n> <f>", &o.save_at))
                o.save_at_frame = n;
        } else if (a == "--sessions") {
            // 0 and 1 both mean a single session.
            if (number(a, "--sessions <n>", 0, kMaxSessions, &n)) cl.sessions = n < 2 ? 1 : n;
        } else if (a == "--host") {
            o.net_mode = NetMode::host;
            // The port is optional: "--host --headless" leaves --headless for the next turn, while
            // "--host 78x" takes 78x as the port and refuses it.
            if (i + 1 < args.size() && starts_with_digit(args[i + 1])) {
                const std::string& p = args[++i];
                if (!read_whole_decimal(p, &n) || !port_ok(n)) {
                    fail(bad_port(a, p));
                    break;
                }
                o.net.port = static_cast<int32_t>(n);
            }
        } else if (a == "--join") {
            o.net_mode = NetMode::guest;
            if (!next(a, "--join <ip[:puerto]>", &text)) break;
            // Splits at the last colon: "name:7000" gives peer "name" and port 7000. Without a
            // colon the port keeps the value it had.
            size_t colon = text.rfind(':');
            std::string peer = colon == std::string::npos ? text : text.substr(0, colon);
            if (peer.empty()) {
                fail(bad_value(a, text, "ip[:puerto], con la dirección del anfitrión"));
                break;
            }
            o.net.peer = peer;
            if (colon != std::string::npos) {
                // Only a written 0 stands for "not given": an empty or
                // mistyped port is refused.
                std::string p = text.substr(colon + 1);
                if (!read_whole_decimal(p, &n) || !port_ok(n)) {
                    fail(bad_port(a, p));
                    break;
                }
                o.net.port = static_cast<int32_t>(n);
            }
        } else if (a == "--delay") {
            if (!next(a, "--delay <n>", &text)) break;
            if (!read_whole_decimal(text, &n) || n < 0) {
                fail(bad_value(a, text, range_text(0, 8)));
                break;
            }
            clamp_note(a, text, 8, &n);
            o.net.delay = static_cast<int32_t>(n);
        } else if (a == "--rollback-test") {
            o.net_mode = NetMode::rollback_test;
            // Stands when no number follows; a given one, such as 20, is lowered to 14 with a
            // note.
            o.net.test_depth = 6;
            if (i + 1 < args.size() && starts_with_digit(args[i + 1])) {
                text = args[++i];
                if (!read_whole_decimal(text, &n)) {
                    fail(bad_value(a, text, range_text(0, 14)));
                    break;
                }
                clamp_note(a, text, 14, &n);
                o.net.test_depth = static_cast<int32_t>(n);
            }
        } else if (a == "--net-lag") {
            if (number(a, "--net-lag <ms>", 0, kMaxLagMs, &n)) o.net.lag_ms = static_cast<int32_t>(n);
        } else if (a == "--net-loss") {
            if (number(a, "--net-loss <pct>", 0, 100, &n)) o.net.loss_pct = static_cast<int32_t>(n);
        } else if (a == "--help" || a == "-h") {
            cl.kind = CommandLine::kUsageOk;
        } else {
            cl.kind = CommandLine::kUsageFail;
            cl.message = "opción desconocida: " + a + "\n";
        }
    }
    if (cl.kind != CommandLine::kRun) return cl;
    // Covers the rollback test too, unlike the recording check below, which lets that test record
    // and replay. When both rules are broken the later message replaces this one.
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

std::string find_config(const std::string& config, const std::string& data) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // A path that exists is used as given, before anything else is tried; the error_code overload
    // turns a failed lookup into false instead of an exception.
    if (fs::exists(path_from_utf8(config), ec)) return config;
    fs::path dir = exe_dir();
    std::vector<fs::path> candidates;
    // A data folder's own settings, the ones its launcher keeps, come first.
    // (config_path of the data folder).
    if (!data.empty()) candidates.push_back(path_from_utf8(data) / "config" / "game.ini");
    // The executable's folder, then its parent, then the one above; order matters, as the first
    // hit below wins.
    for (const fs::path& cand : {dir / "game.ini", dir / ".." / "game.ini", dir / ".." / ".." / "game.ini"})
        candidates.push_back(cand);
    for (const fs::path& cand : candidates) {
        std::error_code e2;
        // symlink_status does not follow links, so a game.ini that is a dangling link still counts
        // as found.
        if (fs::symlink_status(cand, e2).type() != fs::file_type::not_found && !e2) return path_to_utf8(cand);
    }
    return config;
}

std::string session_screenshot(const std::string& name, int64_t i) {
    namespace fs = std::filesystem;
    // Only the last extension is split off: "shots/a.b.png" with i = 3 gives "shots/a.b_3.png", so
    // the extension that picks PNG or BMP survives. A name without a folder has an empty parent
    // path and stays relative.
    fs::path p = path_from_utf8(name);
    fs::path stem = p.stem();
    std::string file = path_to_utf8(stem) + "_" + std::to_string(i) + path_to_utf8(p.extension());
    return path_to_utf8(p.parent_path() / path_from_utf8(file));
}
