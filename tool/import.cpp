// import: scan the given sources, report piece by piece, install.
#include <cstdio>
#include <optional>
#include <string>

#include "gamedata/folder_lock.h"
#include "gamedata/install.h"
#include "gamedata/known.h"
#include "gamedata/library.h"
#include "gamedata/library_check.h"
#include "gamedata/messages.h"
#include "gamedata/paths.h"
#include "gamedata/scan.h"
#include "gamedata/stop_request.h"
#include "tool/stop_signals.h"
#include "tool/tool.h"

namespace fs = std::filesystem;

namespace {

const char kImportUsage[] = "uso: zv_tool import <carpeta|zip|chd|img>... [--data <carpeta>]\n";

void line(const char* state, const std::string& label, const std::string& text) {
    std::printf("  [%s] %-16s %s\n", state, label.c_str(), text.c_str());
}

void report(const ScanResult& r) {
    if (r.active) {
        const KnownRom& rom = *r.active->rom;
        line(" OK ", part_label(Part::u98),
             std::string("versión ") + rom.label + (rom.tested ? "" : " (no probada)") + "  <- " +
                 r.active->found.name);
    }
    for (Part p : r.missing()) {
        std::string usual = p == Part::u98 ? "zv-l15d.u98" : std::string(part_file(p)).substr(0, 3) + "-l1";
        line("FALTA", part_label(p), "suele llamarse " + usual);
    }
    if (!r.sound.empty())
        line(r.sound.size() == 8 ? " OK " : "FALTA", "Sonido", std::to_string(r.sound.size()) + " de 8 ROMs");
    if (r.disk) {
        std::string what = r.disk->known ? r.disk->known->origin : "reconocido por tamaño";
        line(" OK ", "Disco", what + "  <- " + r.disk->found.name);
    } else {
        line("FALTA", "Disco", "zorva.chd, zv.img o un .raw de 131076608 bytes");
    }
    for (const std::string& name : r.unknown)
        std::printf("  [ ?? ] archivo de 512 KB que no es de ZV1: %s\n", name.c_str());
    for (const ScanIssue& issue : r.issues)
        std::printf("  [AVISO] %s: %s\n", issue.name.c_str(), issue.message.c_str());
}

// The one line of an import stopped by a signal; exit code 1.
int interrupted(const std::string& what) {
    std::fflush(stdout);
    std::fprintf(stderr, "Interrumpido por %s: %s\n", stop_signal_name(stop_signal()), what.c_str());
    return 1;
}

void stage(const char* name) {
    if (g_import_stage) g_import_stage(name);
}

}  // namespace

void (*g_import_stage)(const char* stage) = nullptr;

// A failure that a library signals by an exception (an unconvertible name,
// memory) reaches zv_tool_main, which reports it like a failed install.
int cmd_import(int argc, char** argv) {
    // The console already takes UTF-8 here; the arguments come as UTF-8.
    std::vector<std::string> args = utf8_args(argc, argv);
    std::vector<fs::path> sources;
    std::optional<std::string> data;
    for (size_t i = 2; i < args.size(); i++) {
        if (args[i] != "--data") {
            sources.push_back(path_from_utf8(args[i]));
        } else if (i + 1 < args.size() && !args[i + 1].empty()) {
            data = args[++i];
        } else {
            // Never the default folder in its place: "--data $UNSET" is a slip.
            std::fprintf(stderr, "import: falta <carpeta> tras --data\n%s", kImportUsage);
            return 1;
        }
    }
    if (sources.empty()) {
        std::fputs(kImportUsage, stderr);
        return 1;
    }
    const fs::path dir = data ? path_from_utf8(*data) : default_data_dir(exe_dir());
    const std::string shown = path_to_utf8(dir);
    StopSignals stop_signals;
    stage("start");
    if (stop_requested()) return interrupted("no se cambió nada en " + shown);
    // Refused before the scan when another program writes there; a folder
    // that is not there yet is locked by the install that creates it.
    FolderLock lock;
    std::string refused;
    if (!lock_folder(dir, &lock, &refused)) {
        std::fprintf(stderr, "Error: %s\n", refused.c_str());
        return 1;
    }

    std::printf("Examinando...\n");
    stage("scan");
    ScanResult r = scan(sources, stop_flag());
    if (stop_requested()) return interrupted("no se cambió nada en " + shown);
    stage("report");
    report(r);

    // Nothing found, but files that could not be read: that is the error,
    // not "no piece was found" (too many open files, no right to read).
    if (!r.active && r.sound.empty() && !r.disk) {
        const std::string unread = tr(S{141} /* could not be opened */);
        for (const ScanIssue& issue : r.issues) {
            if (issue.message.compare(0, unread.size(), unread) != 0) continue;
            std::fflush(stdout);
            std::fprintf(stderr, "Error: %s: %s\n", issue.name.c_str(), issue.message.c_str());
            return 1;
        }
    }
    std::printf("Copiando a %s ...\n", path_to_utf8(dir).c_str());
    std::fflush(stdout);
    Library lib;
    std::string err;
    // The ROM phase is done (and saved) once it reports its end.
    bool roms_saved = false;
    auto progress = [&roms_saved](const std::string& stage, double f) {
        if (stage == "roms" && f == 1.0) roms_saved = true;
    };
    stage("install");
    const bool installed = install(r, dir, &lib, &err, progress);
    if (!installed && stop_requested()) {
        if (!roms_saved) return interrupted("no se cambió nada en " + shown);
        const bool roms = r.active || !r.sound.empty();
        return interrupted("el disco no se instaló; el de " + shown + " sigue como estaba" +
                           (roms ? " (las ROMs sí quedaron guardadas)" : ""));
    }
    if (!installed) {
        std::fprintf(stderr, "Error: %s\n", err.c_str());
        return 1;
    }
    // What the folder now holds, checked whole: a piece deleted, cut short
    // or copied over since an earlier import leaves it incomplete too.
    stage("check");
    const std::string fault = library_fault(lib, r.disk ? LibraryCheck::full : LibraryCheck::roms);
    // The import ends here: a stop asked for at any moment up to this one,
    // the check included, is told instead of the outcome.
    stage("result");
    if (stop_requested()) return interrupted("la instalación en " + shown + " ya había terminado");
    if (lib.complete() && fault.empty()) {
        std::printf("Listo: %s\n  programa %s, disco: %s\n", path_to_utf8(dir).c_str(),
                    lib.program.revision.c_str(), disk_origin_text(lib).c_str());
        return 0;
    }
    std::string lacking;
    if (lib.program.crc.empty()) lacking += " programa";
    if (!lib.has_sound()) lacking += " sonido";
    if (lib.disk_sha1.empty()) lacking += " disco";
    if (!lacking.empty())
        std::printf("Faltan:%s (lo encontrado ya quedó guardado; importa lo que falta cuando lo tengas)\n",
                    lacking.c_str());
    if (!fault.empty()) std::printf("Incompleta: %s (importa esa pieza otra vez)\n", fault.c_str());
    return 2;
}
