// The state record (save, load, checks), the condition table and the
// execution profile.
#include "sound/dcs.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "sound/dcs_inline.h"

CondTable::CondTable() {
    for (int a = 0; a < 256; a++) {
        bool az = a & 0x01, an = a & 0x02, av = a & 0x04, ac = a & 0x08, as = a & 0x10, mv = a & 0x40;
        bool v[16] = {az,
                      !az,
                      !(az || (an != av)),
                      az || (an != av),
                      an != av,
                      an == av,
                      av,
                      !av,
                      ac,
                      !ac,
                      as,
                      !as,
                      mv,
                      !mv,
                      false,
                      true};
        for (int c = 0; c < 16; c++) t[c][a] = v[c];
    }
}

const CondTable g_cond;

bool g_dcs_prof_on = std::getenv("ZV_DCSPROF") != nullptr;
uint64_t g_dcs_prof[16384];
const Dcs* g_dcs_dbg = nullptr;
DcsProfDump g_dcs_prof_dump;

namespace {
// Program words of the last profiled board, kept when that board goes away
// before the exit dump.
uint32_t g_dcs_dbg_prog[384];
bool g_dcs_dbg_kept = false;

// Index, length and modifier registers hold 14-bit values, the circular
// mask follows the length and the base lies inside the mask. A register
// whose length was never written may still hold power-on's zero mask (a core
// that was never reset, as on a board without its sound ROMs): only writing
// the length sets the mask, and the base then stays zero whatever the index.
bool dags_ok(const DcsState& s) {
    for (int n = 0; n < 8; n++) {
        if (s.i[n] > 0x3FFF || s.l[n] > 0x3FFF || s.m[n] < -0x2000 || s.m[n] > 0x1FFF) return false;
        const uint32_t mask = dcs_detail::circ_mask(s.l[n]);
        const bool never_set = s.l[n] == 0 && s.cmask[n] == 0;
        if ((s.cmask[n] != mask && !never_set) || (s.cbase[n] & ~s.cmask[n]) != 0) return false;
    }
    return true;
}

}  // namespace

// The pump's schedule as SPORT1 set-up makes it: a sample period the clock
// registers allow, a step computed from it, the position behind the next
// pump, and nothing in the past.
bool Dcs::pump_ok(const DcsState& s) {
    uint64_t period = s.sample_period;
    bool period_ok = period == 0 || period == 81920 || (period % 8192 == 0 && period <= 65536 * 8192ull);
    if (!period_ok) return false;
    if (s.pump_step == 0) return s.next_pump == kDcsNever;
    if (period == 0 || s.ab_mod == 0 || s.pump_step != pump_step_for(period, s.ab_len, s.ab_mod))
        return false;
    return s.next_pump == s.pump_pos >> 8 && s.next_pump >= s.cycles;
}

// The timer's schedule as the timer itself keeps it: the next expiry is the
// one the start cycle, the count base and the expiries done give.
bool Dcs::timer_ok(const DcsState& s) {
    if (s.timer_on > 1 || s.tfired >= kDcsTimerRebase) return false;
    if (!s.timer_on) return s.next_timer == kDcsNever;
    if (s.tstart > s.cycles) return false;
    if (s.next_timer == kDcsNever) return true;
    uint64_t due = s.tstart + uint64_t(s.tscale) *
                                  (uint64_t(s.tfired) * (uint64_t(s.tperiod) + 1) + uint64_t(s.tcount) + 1);
    return s.next_timer == due && s.next_timer >= s.cycles;
}

namespace {

bool fail(std::string* err, const char* what) {
    if (err) *err = std::string("registro de sonido no válido: ") + what;
    return false;
}
}  // namespace

Dcs::~Dcs() {
    if (g_dcs_dbg == this) {
        std::memcpy(g_dcs_dbg_prog, state.pram, sizeof g_dcs_dbg_prog);
        g_dcs_dbg_kept = true;
        g_dcs_dbg = nullptr;
    }
}

DcsProfDump::~DcsProfDump() {
    if (!std::getenv("ZV_DCSPROF")) return;
    std::vector<std::pair<uint64_t, uint32_t>> hits;
    unsigned long long total = 0;
    for (uint32_t pc = 0; pc < 16384; pc++) {
        if (!g_dcs_prof[pc]) continue;
        hits.emplace_back(g_dcs_prof[pc], pc);
        total += g_dcs_prof[pc];
    }
    std::sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second > b.second;
    });
    std::fprintf(stderr, "[dcsprof] total %llu\n", total);
    for (size_t k = 0; k < hits.size() && k < 40; k++)
        std::fprintf(stderr, "[dcsprof] %04x %llu\n", hits[k].second, (unsigned long long)hits[k].first);
    const uint32_t* prog = g_dcs_dbg ? g_dcs_dbg->state.pram : g_dcs_dbg_kept ? g_dcs_dbg_prog : nullptr;
    if (prog)
        for (int a = 0; a < 384; a++) std::fprintf(stderr, "[dcsprog] %04x: %06x\n", a, prog[a]);
}

void Dcs::save(FILE* file) const {
    uint32_t size = kDcsStateSize;
    std::fwrite(&size, sizeof size, 1, file);
    std::fwrite(&state, sizeof state, 1, file);
}

bool Dcs::check_state(const DcsState& s, std::string* err) {
    if (s.pc_sp < 0 || s.pc_sp > 16) return fail(err, "pila de PC");
    if (s.cnt_sp < 0 || s.cnt_sp > 4) return fail(err, "pila de contador");
    if (s.stat_sp < 0 || s.stat_sp > 4) return fail(err, "pila de estado");
    if (s.loop_sp < 0 || s.loop_sp > 4) return fail(err, "pila de bucles");
    if (s.loop_cond > 15) return fail(err, "condición de bucle");
    if (s.ab_ireg > 7) return fail(err, "registro del autobuffer");
    if (s.ab_len > 0xFFFF || s.ab_mod > 0xFFFF) return fail(err, "autobuffer");
    if (s.tscale < 1 || s.tscale > 256) return fail(err, "escala del temporizador");
    if (s.tperiod > 0xFFFF || s.tcount > 0xFFFF) return fail(err, "temporizador");
    if (!dags_ok(s)) return fail(err, "registros de dirección");
    // Entering reset stops the serial output and the timer, and nothing runs
    // until the board is let go; a held board with either still due would
    // let its time pass them by.
    if (s.in_reset > 1 || (s.in_reset && (s.next_pump != kDcsNever || s.next_timer != kDcsNever)))
        return fail(err, "reinicio");
    if (!pump_ok(s)) return fail(err, "salida serie");
    if (!timer_ok(s)) return fail(err, "temporizador");
    static constexpr uint8_t kZero[4] = {};
    if (std::memcmp(s.reserved0, kZero, 4) || std::memcmp(s.reserved1, kZero, 4) ||
        std::memcmp(s.pad0, kZero, 3) || s.pad1 || s.pad2)
        return fail(err, "relleno");
    return true;
}

bool Dcs::load(FILE* file, std::string* err) {
    uint32_t size = 0;
    if (std::fread(&size, sizeof size, 1, file) != 1 || size != kDcsStateSize) return fail(err, "tamaño");
    auto tmp = std::make_unique<DcsState>();
    if (std::fread(tmp.get(), sizeof *tmp, 1, file) != 1) return fail(err, "incompleto");
    if (!check_state(*tmp, err)) return false;
    state = *tmp;
    drop_samples();
    forget_idle_candidate();
    return true;
}
