// Untouched zero storage: large blocks are anonymous mappings of their own
// (the heap could hand back pages that were written before and would have
// to clear them), small ones come from calloc.
#include <sys/mman.h>

#include <cstdlib>

#include "board/untouched_alloc.h"

void* untouched_alloc(size_t bytes) {
    if (bytes < kUntouchedMin) return std::calloc(bytes ? bytes : 1, 1);
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void untouched_free(void* p, size_t bytes) {
    if (!p) return;
    if (bytes < kUntouchedMin)
        std::free(p);
    else
        munmap(p, bytes);
}
