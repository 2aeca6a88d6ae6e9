// Services hanging off the interpreter: the table of natively compiled
// guest functions (empty in this program, cpu_rec_table.cpp) with its slot
// tables and validation (cpu_rec.cpp), and the instruction statistics
// (cpu_opstats.cpp). The call hook and the loop's side are in cpu_seams.h.
#pragma once

#include <cstdint>
#include <vector>

#include "board/cpu.h"
#include "board/cpu_seams.h"

// --- compiled-function table, linked into the program ---
// Addresses are physical (RAM1, RAM2 or the boot ROM); start..end (end
// exclusive) is the guest code the function was compiled from, whose words
// are zv_rec_words[word_index + j] at start + 4j.
struct ZvRecEntry {
    uint32_t entry;
    uint32_t start;
    uint32_t end;
    uint32_t word_index;
    ZvRecFn fn;
};
extern const ZvRecEntry zv_rec_table[];
extern const uint32_t zv_rec_words[];
extern const char* const zv_rec_source;

// Validation of one table entry, cached per code generation.
struct RecState {
    uint32_t gen = 0;
    int8_t valid = -1;  // -1 never validated, 0 mismatch, 1 match
};

// Builds the slot tables and marks the code lines of every entry; prints
// the "[rec]" line when enabled.
void zv_rec_init(bool enabled);
// The slot of a word-aligned physical address in RAM1, RAM2 or the boot
// ROM (table index or -1); null elsewhere.
int32_t* rec_slot(uint32_t pa);
// Calls that went to compiled functions, and calls that were interpreted
// (always 0: interpreted calls are not counted).
uint64_t zv_rec_stat_rec_calls();
uint64_t zv_rec_stat_interp_calls();

// --- instruction statistics ---
// Frame window [g_ops_from, g_ops_to) from ZV_OPSTATS; g_ops_from < 0 = off.
extern int64_t g_ops_from;
extern int64_t g_ops_to;
// The kind an instruction word is counted under.
uint32_t zv_opstats_mask(uint32_t word);
// Prints the counts gathered while g_opstats_on: every kind ("[ops]"), then
// the 120 most executed addresses ("[pc]").
void zv_opstats_dump();
