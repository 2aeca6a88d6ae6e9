// Guest code decoded ahead of time (cpu_decode.cpp): for every 4 KB page of
// RAM1, RAM2 and the boot ROM that code runs from, one entry per word
// holding the final handler of the interpreter loop (SPECIAL and REGIMM
// resolved, writes to r0 turned into no-ops) and the word itself. Entries
// are filled a 64-byte line at a time on first use; a store into a decoded
// line puts the line back to "decode again", and resets, restores and state
// loads drop everything, so decoded code is always the code in memory.
#pragma once

#include <cstdint>

#include "board/cpu_mem.h"

struct ZvOp {
    const void* h;  // handler label of the loop instantiation that decoded it
    uint32_t w;     // the instruction word
    uint32_t pad;
};
static_assert(sizeof(ZvOp) == 16);

inline constexpr uint32_t kCodePageWords = 1024;
inline constexpr uint32_t kLineWords = 16;
inline constexpr uint32_t kCodePages = (kRam1Size + kRam2Size + kBootRomSize) >> 12;

struct ZvCodePage {
    ZvOp ops[kCodePageWords + 1];  // the last one leads off the page
    const void* decode_h = nullptr;  // placeholder handler the entries were reset to
    uint32_t epoch = 0;
    const uint8_t* host = nullptr;  // the page's words
    uint8_t* lines = nullptr;       // its decoded-line marks (null for the ROM)
};

// The loop's handler tables, for the decoder.
struct ZvHandlers {
    const void* const* op;       // by primary opcode
    const void* const* special;  // by SPECIAL function
    const void* const* regimm;   // by REGIMM rt
    const void* nop;
    const void* decode;  // the placeholder: decode this line, then run
    const void* refill;  // past the last word of a page
};

// The handler that runs word w.
const void* zv_decode_word(uint32_t w, const ZvHandlers& h);
// The decoded page for the word-aligned physical address pa (allocated and
// reset for this loop when needed), or null when pa is not in RAM or ROM.
ZvCodePage* zv_code_page(uint32_t pa, const ZvHandlers& h);
// Decodes the line of page p holding word index i.
void zv_decode_line(ZvCodePage* p, uint32_t i, const ZvHandlers& h);
