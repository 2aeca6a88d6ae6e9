// Stand-ins for board services that are not built yet (see board_services.h).
#include <cstdio>

#include "board/cpu_seams.h"
#include "board/machine.h"
#include "frontend/board_services.h"

// A weak definition gives way at link time to an ordinary one of the same name, without a
// duplicate-symbol error.
#define ZV_STANDIN __attribute__((weak))

ZV_STANDIN int64_t g_ops_from = -1;
ZV_STANDIN int64_t g_ops_to = -1;

ZV_STANDIN void zv_rec_init(bool enabled) {
    g_rec_enabled = enabled;
}
ZV_STANDIN uint64_t zv_rec_stat_rec_calls() {
    return g_stat_rec_calls;
}
ZV_STANDIN uint64_t zv_rec_stat_interp_calls() {
    return 0;
}
ZV_STANDIN void zv_opstats_dump() {}
ZV_STANDIN void zv_enable_call_capture() {}

// Fails without touching the disk; `err` may be null.
ZV_STANDIN bool machine_save_state(Machine&, const std::string&, std::string* err) {
    if (err) *err = "los archivos de estado aún no existen en esta versión";
    return false;
}

// No path is accepted, whatever the file holds.
ZV_STANDIN bool machine_state_valid(const std::string&) {
    return false;
}

// There is no `err` to fill here, so the reason goes to stderr.
ZV_STANDIN bool machine_dump_capture(Machine&, const std::string& dir) {
    std::fprintf(stderr, "[capture] sin captura de llamadas en esta versión (%s)\n", dir.c_str());
    return false;
}
