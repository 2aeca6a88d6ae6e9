// Board start-up, reset and the CPU run loop.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "board/bus.h"
#include "board/cpu_mem.h"
#include "gamedata/paths.h"

Machine* g_machine = nullptr;

Machine::~Machine() {
    // Leave no process-wide pointer at a board that is gone.
    if (g_machine != this) return;
    g_machine = nullptr;
    g_ram1 = nullptr;
    g_ram2 = nullptr;
    zv_set_code_lines(nullptr, nullptr);  // also forgets the software TLB's RAM pages
    g_boot_rom = nullptr;
}

bool Machine::init(const MachinePaths& paths, MachineHost* host_, std::string* err) {
    // The interpreter reaches the board and its memories through process-wide
    // pointers: a second board would take them from the live one. Refused
    // before anything changes, of this board or of the live one.
    if (g_machine && g_machine != this) {
        if (err) *err = "ya hay otra placa en marcha en este proceso";
        return false;
    }
    // Memory that cannot be had is told with what it was for; nothing has
    // been written anywhere yet.
    const char* what = "la ROM del programa";
    try {
        return init_parts(paths, host_, err, &what);
    } catch (const std::bad_alloc&) {
        if (err) *err = std::string("memoria insuficiente para ") + what;
        return false;
    }
}

bool Machine::init_parts(const MachinePaths& paths, MachineHost* host_, std::string* err, const char** what) {
    g_machine = this;
    host = host_;

    FILE* f = fopen_u(path_from_utf8(paths.rom), "rb");
    if (!f) {
        if (err) *err = "no se pudo abrir " + paths.rom;
        return false;
    }
    rom.assign(kRomSize, 0);
    size_t got = std::fread(rom.data(), 1, kRomSize, f);
    std::fclose(f);
    if (got < kRomSize) {
        rom.clear();
        if (err) *err = paths.rom + ": tamaño inesperado";
        return false;
    }
    g_boot_rom = rom.data();

    *what = "la RAM de la placa";
    ram1.assign(kRam1Bytes, 0);
    ram2.assign(kRam2Bytes, 0);
    codeline1.assign(kCodeLines1, 0);
    codeline2.assign(kCodeLines2, 0);
    g_ram1 = ram1.data();
    g_ram2 = ram2.data();
    zv_set_code_lines(codeline1.data(), codeline2.data());

    *what = "la imagen de disco";
    if (!disk.open(paths.disk, paths.overlay, err)) return false;
    ide.disk = &disk;
    *what = "las ROM de sonido";
    if (!paths.sound.empty() && !dcs.load_roms(paths.sound, err)) return false;
    *what = "la puesta en marcha de la placa";

    std::fprintf(stderr, "[disk] %u sectores, geometría %u/%u/%u, etiqueta: %s\n", disk.sector_count,
                 disk.geometry.cylinders, disk.geometry.heads, disk.geometry.sectors, disk.label.c_str());
    reset();
    return true;
}

void Machine::reset() {
    std::fill(ram1.begin(), ram1.end(), 0);
    std::fill(ram2.begin(), ram2.end(), 0);
    ram_written_outside();
    zv_cpu_reset(cpu);
    cpu.cycles_left = kScanlineCycles;
    cpu.deadline = kScanlineCycles;
    ide.reset();
    dcs.power_on();
    static_cast<BoardState&>(*this) = BoardState{.frame = frame};
    ++g_code_gen;
}

bool Machine::run() {
    try {
        zv_run(cpu);
    } catch (const ZvQuit&) {
    }
    return disk.flush_overlay();
}
