// The decoded-code cache: pages allocated on first use and kept for the
// process, reset when they belong to an older flush or to the other
// instantiation of the loop, lines decoded on first execution.
#include "board/cpu_decode.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "board/cpu_forms.h"
#include "board/cpu_seams.h"

uint8_t g_decoded_lines1[kRam1Size / 64];
uint8_t g_decoded_lines2[kRam2Size / 64];

namespace {

std::unique_ptr<ZvCodePage> g_pages[kCodePages];
uint32_t g_epoch = 1;

// Page number in g_pages, or -1.
int page_index(uint32_t pa) {
    uint32_t o2 = pa - kRam2Base;
    if (o2 < kRam2Size && g_ram2) return int((kRam1Size + o2) >> 12);
    if (pa < kRam1Size && g_ram1) return int(pa >> 12);
    uint32_t orom = pa - kBootRomBase;
    if (orom < kBootRomSize && g_boot_rom) return int((kRam1Size + kRam2Size + orom) >> 12);
    return -1;
}

// Only the handlers go back to the placeholder: an instruction that stored
// into its own line still reads its fields from its entry afterwards.
void reset_line(ZvCodePage* p, uint32_t first) {
    for (uint32_t i = first; i < first + kLineWords; ++i) p->ops[i].h = p->decode_h;
}

// What each word writes, from the rows of the handlers with forms
// (cpu_forms.h), whose entries hold the register fields.
constexpr bool rows_hold_fields() {
    for (uint32_t op = 0; op < 64; ++op)
        if (kZvForms.op_row[op] && (op == mips::kOpSpecial || zv_op_is_transfer(op << 26))) return false;
    for (uint32_t fn = 0; fn < 64; ++fn)
        if (kZvForms.special_row[fn] && zv_has_slot(mips::kOpSpecial << 26 | fn)) return false;
    return true;
}
static_assert(rows_hold_fields(), "a row of cpu_forms.h for a word whose entry keeps no register fields");
// The close branches keep a stamp in place of the fields, and only BEQ and
// BNE have fused forms (BRANCH_FUSED tests both registers).
constexpr bool near_rows_are_branches() {
    for (uint32_t op = 0; op < 64; ++op)
        if (kZvForms.fused[op] && !zv_op_is_transfer(op << 26)) return false;
    return kZvForms.fused[mips::kOpBeq] != 0 && kZvForms.fused[mips::kOpBne] != 0 &&
           kZvForms.fused[mips::kOpBeq] != kZvForms.fused[mips::kOpBne];
}
static_assert(near_rows_are_branches(), "fused forms for a word that is no close branch");

// SPECIAL functions whose only effect is writing rd.
constexpr bool writes_only_rd(uint32_t fn) {
    return kZvForms.special[fn] == ZvWrites::WRITES || kZvForms.special[fn] == ZvWrites::WRITES_IF;
}

// The immediate ALU forms: they write rt and nothing else.
constexpr bool immediate_alu(uint32_t op) {
    return kZvForms.op[op] == ZvWrites::WRITES;
}

// The loads that replace the whole of rt.
constexpr bool whole_load(uint32_t op) {
    return kZvForms.op[op] == ZvWrites::LOADS;
}

// The register an entry's handler writes and leaves in the loop's
// forwarding register (SETD, unconditionally), or 0.
uint32_t forwarded_reg(uint32_t w) {
    using namespace mips;
    uint32_t op = w >> 26, rt = (w >> 16) & 31, rd = (w >> 11) & 31, fn = w & 63;
    if (op == kOpSpecial) return kZvForms.special[fn] == ZvWrites::WRITES ? rd : 0;
    return immediate_alu(op) || whole_load(op) ? rt : 0;
}

// Entry o (word w) takes rs or rt from the host register when the word
// before it in its line (decoded with it, so changed only with it) left that
// register there; entered any other way, the loop loads the register first.
void forward(ZvOp& o, uint32_t w, const ZvHandlerSet& h, uint32_t prev) {
    using namespace mips;
    const uint32_t d = forwarded_reg(prev);
    if (!d || !h.fwd[0]) return;
    const uint32_t op = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31, fn = w & 63;
    const void* v = nullptr;
    if (op == kOpSpecial) {
        if (o.h != h.special[fn]) return;  // a no-op write to r0
        v = rs == d ? h.fwd[2][fn] : rt == d ? h.fwd[3][fn] : nullptr;
    } else {
        if (o.h != h.op[op]) return;  // a load into r0
        v = rs == d ? h.fwd[0][op] : rt == d ? h.fwd[1][op] : nullptr;
    }
    if (v) {
        o.h = v;
        o.reg.sa = uint8_t(d);
    }
}

const void* decode_word(uint32_t w, const ZvHandlerSet& s, const ZvHandlers& h) {
    using namespace mips;
    uint32_t op = w >> 26, rt = (w >> 16) & 31, rd = (w >> 11) & 31;
    if (op == kOpSpecial) {
        if (rd == 0 && writes_only_rd(w & 63)) return s.nop;
        return s.special[w & 63];
    }
    if (op == kOpRegimm) return h.regimm[rt];
    if (rt == 0 && immediate_alu(op)) return s.nop;  // ADDI and DADDI raise no overflow exception here
    if (rt == 0 && whole_load(op)) return h.load_r0;
    return s.op[op];
}

// The handler of word w as the delay slot of a taken branch that runs it
// (ZvHandlers::taken_slot), or null.
const void* taken_slot_word(uint32_t w, const ZvHandlerSet& s) {
    using namespace mips;
    uint32_t op = w >> 26, rt = (w >> 16) & 31, rd = (w >> 11) & 31;
    if (op == kOpSpecial) return rd == 0 && writes_only_rd(w & 63) ? s.nop : s.special[w & 63];
    if (op == kOpRegimm) return nullptr;
    if (rt == 0 && immediate_alu(op)) return s.nop;
    return s.op[op];
}

ZvOp decode_op(uint32_t w, const ZvHandlerSet& s, const ZvHandlers& h) {
    ZvOp o{decode_word(w, s, h), {w}, {}};
    if (!zv_op_is_transfer(w))
        o.reg = {uint8_t((w >> 21) & 31), uint8_t((w >> 16) & 31), uint8_t((w >> 11) & 31),
                 uint8_t((w >> 6) & 31)};
    else
        o.stamp = zv_no_stamp();
    return o;
}

}  // namespace

const void* zv_decode_word(uint32_t w, const ZvHandlers& h) {
    return decode_word(w, h.any, h);
}

ZvOp zv_decode_op(uint32_t w, const ZvHandlers& h) {
    return decode_op(w, h.any, h);
}

ZvCodePage* zv_code_page(uint32_t pa, const ZvHandlers& h) {
    int i = page_index(pa);
    if (i < 0) return nullptr;
    std::unique_ptr<ZvCodePage>& p = g_pages[i];
    if (!p) p = std::make_unique<ZvCodePage>();
    if (p->epoch != g_epoch || p->decode_h != h.decode) {
        p->epoch = g_epoch;
        p->decode_h = h.decode;
        uint32_t base = pa & ~0xFFFu;
        if (const uint8_t* ram = zv_ram_ptr(base, 4096)) {
            p->host = ram;
            uint32_t o2 = base - kRam2Base;
            p->lines = o2 < kRam2Size ? &g_decoded_lines2[o2 >> 6] : &g_decoded_lines1[base >> 6];
        } else {
            p->host = g_boot_rom + (base & (kBootRomSize - 1));
            p->lines = nullptr;
        }
        for (uint32_t l = 0; l < kCodePageWords; l += kLineWords) reset_line(p.get(), l);
        std::memset(p->fold_targets, 0, sizeof p->fold_targets);
        p->ops[kCodePageWords] = {h.refill, {0}, {}};
        if (p->lines) std::memset(p->lines, 0, 4096 / 64);
    }
    return p.get();
}

void zv_decode_line(ZvCodePage* p, uint32_t i, const ZvHandlers& h) {
    uint32_t first = i & ~(kLineWords - 1);
    uint32_t words[kLineWords + 1];  // the word before the line, then the line
    words[0] = 0;
    std::memcpy(words + 1, p->host + 4 * first, sizeof words - 4);
    if (first) std::memcpy(words, p->host + 4 * first - 4, 4);
    std::fill_n(p->fold_stamps + first, kLineWords, zv_no_stamp());
    bool straight[kLineWords];
    for (uint32_t j = 0; j < kLineWords; ++j) {
        const uint32_t k = first + j, w = words[j + 1];
        straight[j] = h.straight.op && k && !zv_has_slot(words[j]);
        const ZvHandlerSet& s = straight[j] ? h.straight : h.any;
        p->ops[k] = decode_op(w, s, h);
        if (!s.near[0] || !s.near[0][w >> 26]) continue;
        // The slot is the next word and the target the slot's address plus
        // four times the offset, both on this page.
        const uint32_t target = k + 1 + (uint32_t)(int32_t)(int16_t)w;
        if (k + 1 >= kCodePageWords || target >= kCodePageWords) continue;
        const uint32_t kind = target > k ? 0 : k - target < kIdleMaxSpan / 4 ? 2 : 1;
        p->ops[k].h = s.near[kind][w >> 26];
        const int32_t delta = ((int32_t)target - (int32_t)k) * (int32_t)sizeof(ZvOp);
        p->ops[k].near = {uint8_t((w >> 21) & 31), uint8_t((w >> 16) & 31), int16_t(delta)};
        // A slot in the line (decoded and stored into with the branch)
        // that the branch can run itself.
        if (!straight[j] || !s.fold[kind] || !s.fold[kind][w >> 26] || j + 1 >= kLineWords) continue;
        if (const void* t = taken_slot_word(words[j + 2], h.taken_slot)) {
            p->ops[k].h = s.fold[kind][w >> 26];
            p->ops[k].fold =
                (int32_t)(reinterpret_cast<const char*>(t) - reinterpret_cast<const char*>(h.taken_base));
            const uint32_t op = w >> 26;
            if (kind && kZvForms.fused[op]) {
                const ZvHandlerSet& f = h.fused[kind - 1][kZvForms.fused[op] - 1];
                if (const void* fused = f.op ? taken_slot_word(words[j + 2], f) : nullptr) {
                    p->ops[k].h = fused;
                    p->ops[k].stamp = zv_no_stamp();  // the detector's stamp
                }
            }
            // Its target takes no forwarded value (those forms go there
            // without loading one): a line decoded before is decoded again.
            uint64_t& m = p->fold_targets[target / 64];
            const uint64_t bit = uint64_t(1) << (target % 64);
            if (m & bit) continue;
            m |= bit;
            const uint32_t tline = target & ~(kLineWords - 1);
            if (tline != first && p->ops[tline].h != p->decode_h) reset_line(p, tline);
        }
    }
    for (uint32_t j = 1; j < kLineWords; ++j) {
        const uint32_t k = first + j;
        if (!(p->fold_targets[k / 64] >> (k % 64) & 1))
            forward(p->ops[k], words[j + 1], straight[j] ? h.straight : h.any, words[j]);
    }
    if (zv_has_slot(words[kLineWords]) && first + kLineWords < kCodePageWords)
        reset_line(p, first + kLineWords);
    if (p->lines) p->lines[first / kLineWords] = 1;
}

void zv_code_written(uint32_t pa) {
    uint32_t o2 = pa - kRam2Base;
    uint8_t& mark = o2 < kRam2Size ? g_decoded_lines2[o2 >> 6] : g_decoded_lines1[pa >> 6];
    mark = 0;
    int i = page_index(pa);
    if (i < 0) return;
    ZvCodePage* p = g_pages[i].get();
    if (p && p->epoch == g_epoch) reset_line(p, ((pa & 0xFFF) >> 2) & ~(kLineWords - 1));
}

void zv_code_flush() {
    ++g_epoch;
    std::memset(g_decoded_lines1, 0, sizeof g_decoded_lines1);
    std::memset(g_decoded_lines2, 0, sizeof g_decoded_lines2);
}
