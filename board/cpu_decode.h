// Guest code decoded ahead of time (cpu_decode.cpp): for every 4 KB page of
// RAM1, RAM2 and the boot ROM that code runs from, one entry per word
// holding the final handler of the interpreter loop (SPECIAL and REGIMM
// resolved, writes to r0 turned into no-ops, loads into r0 into the access
// alone, branches whose delay slot and target lie on the page into handlers
// that find the target's entry from its place on the page) and the word
// itself. Entries are filled a 64-byte line at a time on first use; a store
// into a decoded line puts the line back to "decode again", and resets,
// restores and state loads drop everything, so decoded code is always the
// code in memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "board/cpu_mem.h"
#include "board/mips_opcodes.h"

// An entry's fields, by the form of its handler.
struct ZvOp {
    const void* h;  // handler label of the loop instantiation that decoded it
    union {
        uint32_t w;  // the instruction word
        // A close branch (ZvHandlerSet::near and fold, ZvHandlers::fused):
        // its registers, and the distance in bytes from its entry to the
        // target's, so the target's entry follows from the branch's alone
        // (and the target's address from that entry).
        struct {
            uint8_t rs, rt;
            int16_t delta;
        } near;
    };
    union {
        // Every other word's rs, rt, rd and sa (for the forms that take a
        // register from the word before, sa names that register, which they
        // do not use: ZvHandlerSet::fwd).
        struct {
            uint8_t rs, rt, rd, sa;
        } reg;
        // The opcodes that hold branches and jumps (zv_op_is_transfer), and
        // the fused forms: the idle-loop detector's stamp.
        uint32_t stamp;
        // The fold forms: their delay slot's handler, as its distance in
        // bytes from ZvHandlers::taken_base (their stamp is the page's:
        // ZvCodePage::fold_stamps).
        int32_t fold;
    };
};
static_assert(sizeof(ZvOp) == 16 && offsetof(ZvOp, near.delta) == 10 && offsetof(ZvOp, stamp) == 12);

// Primary opcodes whose entries keep a stamp in place of the fields:
// REGIMM, J, JAL, the branches, the likely branches and COP1 (BC1).
constexpr bool zv_op_is_transfer(uint32_t w) {
    using namespace mips;
    uint32_t op = w >> 26;
    return (op >= kOpRegimm && op <= kOpBgtz) || op == kOpCop1 || (op >= kOpBeql && op <= kOpBgtzl);
}
// The stamp of an entry not known to be busy. A known one holds the code
// generation it holds for plus one, so no fixed value can mean "none" (0
// would mean busy at generation 0xFFFFFFFF): the generation at decode,
// which such a stamp equals only after 2^32 - 1 more generations.
inline uint32_t zv_no_stamp() {
    return g_code_gen;
}

inline constexpr uint32_t kCodePageWords = 1024;
inline constexpr uint32_t kLineWords = 16;
inline constexpr uint32_t kCodePages = (kRam1Size + kRam2Size + kBootRomSize) >> 12;

struct ZvCodePage {
    ZvOp ops[kCodePageWords + 1];    // the last one leads off the page
    const void* decode_h = nullptr;  // placeholder handler the entries were reset to
    uint32_t epoch = 0;
    const uint8_t* host = nullptr;  // the page's words
    uint8_t* lines = nullptr;       // its decoded-line marks (null for the ROM)
    // The idle-loop detector's stamps of the fold forms (ZvHandlerSet::fold;
    // the other transfers keep theirs in the entry: ZvOp::stamp), cleared as
    // their lines are decoded.
    uint32_t fold_stamps[kCodePageWords];
    // The targets of fold forms (ZvHandlerSet::fold), a bit a word: their
    // entries take no value forwarded from the word before.
    uint64_t fold_targets[kCodePageWords / 64];
};

// The handlers the decoder picks from for one kind of word.
struct ZvHandlerSet {
    const void* const* op;       // by primary opcode
    const void* const* special;  // by SPECIAL function
    const void* nop;
    // By primary opcode: the handler of a branch whose delay slot and
    // target lie on its own page, for a forward target, a backward one and
    // a backward one within the idle-loop detector's span (null tables or
    // entries: none); their entries hold ZvOp::near in place of the word.
    const void* const* near[3];
    // The forms that take rs or rt from the word before, which left it in a
    // host register (zv_decode_line): by primary opcode for rs and for rt,
    // by SPECIAL function for rs and for rt; null entries: none. The entry
    // names that register in its sa field, which those forms do not use.
    const void* const* fwd[4];
    // By primary opcode, as near: the forms of those branches whose delay
    // slot lies in their line and can neither fault nor reach memory
    // (ZvHandlers::taken_slot has a handler for it), which run that slot
    // themselves when taken: ZvOp::fold (null tables or entries: none).
    const void* const* fold[3];
};

// The loop's handler tables, for the decoder.
struct ZvHandlers {
    ZvHandlerSet any;  // for every word
    // For the words that never run in a delay slot (zv_decode_line): forms
    // that go on without testing for one (a null op table: none).
    ZvHandlerSet straight;
    const void* const* regimm;  // by REGIMM rt
    const void* load_r0;        // a load into r0: the access alone
    const void* decode;         // the placeholder: decode this line, then run
    const void* refill;         // past the last word of a page
    // The handlers of delay slots run by a taken branch of the fold forms,
    // which go on to the target's entry (op, special and nop alone; null
    // entries: none), and the label their distances count from.
    ZvHandlerSet taken_slot;
    const void* taken_base;
    // The same slots fused with their branch, for BEQ and BNE backward
    // ([0]) and backward within the detector's span ([1]), [0] BEQ and [1]
    // BNE (null op tables: none): in place of the fold forms.
    ZvHandlerSet fused[2][2];
};

// Whether the word after w is a delay slot: w is a branch, jump or call
// (counting all of REGIMM and COP1, to be sure).
constexpr bool zv_has_slot(uint32_t w) {
    using namespace mips;
    return zv_op_is_transfer(w) || (w >> 26 == kOpSpecial && ((w & 63) == kSpJr || (w & 63) == kSpJalr));
}

// The handler that runs word w.
const void* zv_decode_word(uint32_t w, const ZvHandlers& h);
// The whole entry for word w.
ZvOp zv_decode_op(uint32_t w, const ZvHandlers& h);
// The decoded page for the word-aligned physical address pa (allocated and
// reset for this loop when needed), or null when pa is not in RAM or ROM.
ZvCodePage* zv_code_page(uint32_t pa, const ZvHandlers& h);
// Decodes the line of page p holding word index i. A word that runs in no
// delay slot when reached from the word before (which is no transfer) takes
// the straight forms, except the first word of the page; whoever runs a
// delay slot other than from its transfer's entry runs it one word at a
// time (the loop). So that the word after a line's last word follows it,
// a line that ends in a transfer sends the next line back to be decoded
// again.
void zv_decode_line(ZvCodePage* p, uint32_t i, const ZvHandlers& h);
