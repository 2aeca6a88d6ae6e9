// The compiled-function table of this program: empty, all guest code is
// interpreted. A program that links its own table (with these four
// definitions) replaces this file's.
#include "board/cpu_rec.h"

extern const uint32_t zv_rec_count = 0;
extern const ZvRecEntry zv_rec_table[1] = {};
extern const uint32_t zv_rec_words[1] = {};
extern const char* const zv_rec_source = "sin código recompilado (intérprete)";
