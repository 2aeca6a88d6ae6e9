// The decoded-code cache: pages allocated on first use and kept for the
// process, reset when they belong to an older flush or to the other
// instantiation of the loop, lines decoded on first execution.
#include "board/cpu_decode.h"

#include <cstring>
#include <memory>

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

void reset_line(ZvCodePage* p, uint32_t first) {
    for (uint32_t i = first; i < first + kLineWords; ++i) p->ops[i] = {p->decode_h, 0, 0};
}

// SPECIAL functions whose only effect is writing rd.
constexpr bool writes_only_rd(uint32_t fn) {
    switch (fn) {
        case 0:
        case 2:
        case 3:
        case 4:
        case 6:
        case 7:
        case 10:
        case 11:
        case 16:
        case 18:
        case 20:
        case 22:
        case 23:
        case 32:
        case 33:
        case 34:
        case 35:
        case 36:
        case 37:
        case 38:
        case 39:
        case 42:
        case 43:
        case 44:
        case 45:
        case 46:
        case 47:
        case 56:
        case 58:
        case 59:
        case 60:
        case 62:
        case 63:
            return true;
        default:
            return false;
    }
}

}  // namespace

const void* zv_decode_word(uint32_t w, const ZvHandlers& h) {
    uint32_t op = w >> 26, rt = (w >> 16) & 31, rd = (w >> 11) & 31;
    switch (op) {
        case 0:
            if (rd == 0 && writes_only_rd(w & 63)) return h.nop;
            return h.special[w & 63];
        case 1:
            return h.regimm[rt];
        case 8:  // ADDI and DADDI raise no overflow exception here
        case 9:
        case 10:
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
        case 24:
        case 25:  // immediate ALU forms
            if (rt == 0) return h.nop;
            return h.op[op];
        default:
            return h.op[op];
    }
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
        p->ops[kCodePageWords] = {h.refill, 0, 0};
        if (p->lines) std::memset(p->lines, 0, 4096 / 64);
    }
    return p.get();
}

void zv_decode_line(ZvCodePage* p, uint32_t i, const ZvHandlers& h) {
    uint32_t first = i & ~(kLineWords - 1);
    for (uint32_t k = first; k < first + kLineWords; ++k) {
        uint32_t w;
        std::memcpy(&w, p->host + 4 * k, 4);
        p->ops[k] = {zv_decode_word(w, h), w, 0};
    }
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
