// import: scan the given sources, report piece by piece, install.
#include <cstdio>
#include <exception>
#include <string>

#include "gamedata/folder_lock.h"
#include "gamedata/install.h"
#include "gamedata/known.h"
#include "gamedata/library.h"
#include "gamedata/library_check.h"
#include "gamedata/messages.h"
#include "gamedata/paths.h"
#include "gamedata/scan.h"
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

int run_import(int argc, char** argv) {
    // The console already takes UTF-8 here; the arguments come as UTF-8.
    std::vector<std::string> args = utf8_args(argc, argv);
    std::vector<fs::path> sources;
    std::string data;
    for (size_t i = 2; i < args.size(); i++) {
        if (args[i] == "--data" && i + 1 < args.size()) {
            data = args[++i];
        } else {
            sources.push_back(path_from_utf8(args[i]));
        }
    }
    if (sources.empty()) {
        std::fputs(kImportUsage, stderr);
        return 1;
    }
    fs::path dir = data.empty() ? default_data_dir(exe_dir()) : path_from_utf8(data);
    // Refused before the scan when another program writes there; a folder
    // that is not there yet is locked by the install that creates it.
    FolderLock lock;
    std::string refused;
    if (!lock_folder(dir, &lock, &refused)) {
        std::fprintf(stderr, "Error: %s\n", refused.c_str());
        return 1;
    }

    std::printf("Examinando...\n");
    ScanResult r = scan(sources, nullptr);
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
    if (!install(r, dir, &lib, &err, nullptr)) {
        std::fprintf(stderr, "Error: %s\n", err.c_str());
        return 1;
    }
    // What the folder now holds, checked whole: a piece deleted, cut short
    // or copied over since an earlier import leaves it incomplete too.
    const std::string fault = library_fault(lib, r.disk ? LibraryCheck::full : LibraryCheck::roms);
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

}  // namespace

int cmd_import(int argc, char** argv) {
    // A failure that a library signals by an exception (an unconvertible
    // name, memory) is reported like a failed install.
    try {
        return run_import(argc, argv);
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "Error: %s\n", e.what());
        return 1;
    }
}
