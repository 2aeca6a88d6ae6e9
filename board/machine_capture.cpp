// Call capture: with the hook installed every call target is kept for the
// rest of the process; a dump writes the memory images and merges the
// targets into the capture folder's "entries.txt", which an outside tool
// reads to choose the functions it compiles.
#include <cstdio>
#include <set>
#include <string>

#include "board/machine.h"
#include "gamedata/paths.h"
#include "gamedata/write_atomic.h"

namespace {

std::set<uint32_t> g_call_targets;

constexpr char kEntriesHeader[] =
    "# destinos de llamada observados (direcciones virtuales) — los lee zv_recomp\n";

void capture_hook(uint32_t target) {
    g_call_targets.insert(target);
}

// The whole vector into a new file; false when it could not be written.
bool write_image(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = fopen_u(path_from_utf8(path), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return (std::fclose(f) == 0) && ok;
}

// Every line (or 63-character piece of a longer line) that starts with a
// hexadecimal number adds it; anything else is skipped.
void read_entries(const std::string& path, std::set<uint32_t>& out) {
    FILE* f = fopen_u(path_from_utf8(path), "r");
    if (!f) return;
    char piece[64];
    while (std::fgets(piece, sizeof piece, f)) {
        unsigned v;
        if (std::sscanf(piece, "%x", &v) == 1) out.insert(uint32_t(v));
    }
    std::fclose(f);
}

}  // namespace

void zv_enable_call_capture() {
    g_zv_call_hook = capture_hook;
}

bool Machine::dump_capture(const std::string& dir) {
    bool images = write_image(dir + "/ram1.bin", ram1) && write_image(dir + "/ram2.bin", ram2) &&
                  write_image(dir + "/rom.bin", rom);
    const std::string entries = dir + "/entries.txt";
    std::set<uint32_t> all;
    read_entries(entries, all);
    all.insert(g_call_targets.begin(), g_call_targets.end());
    std::string text = kEntriesHeader;
    char line[16];
    for (uint32_t a : all) {
        std::snprintf(line, sizeof line, "%08x\n", a);
        text += line;
    }
    // Atomic: a failed write keeps the targets of earlier runs.
    std::string err;
    bool listed = write_atomic(path_from_utf8(entries), text.data(), text.size(), &err);
    std::fprintf(stderr, "[capture] %zu entradas de función -> %s/entries.txt\n", all.size(), dir.c_str());
    if (!listed) std::fprintf(stderr, "[capture] %s\n", err.c_str());
    return images && listed;
}
