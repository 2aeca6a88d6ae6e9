// Large blocks handed out again, for the fuzz targets whose every input
// allocates the same big buffers (a state file read whole, program ROMs).
// Under AddressSanitizer each block of that size is mapped afresh and
// unmapped when it is freed, so such an input spent most of its time
// faulting in zero pages; here operator new keeps a few freed blocks of
// kReusedMin bytes or more and gives one back to the next request of exactly
// its size.
//
// A kept block is poisoned until it is given out again, so a use after
// delete is still reported (as a use of poisoned memory), and a block given
// out twice without a delete between is reported too. It is given out as
// the allocator gives out a new block of that size with its default options
// (kFillByte over the first kFillBytes bytes, zeros after), so an input finds
// the same bytes in it whatever the inputs before it left there.
//
// The other sizes go to malloc and free as they are; with operator new and
// delete replaced, the sanitizer no longer tells new/free mismatches apart.
// Only in the fuzz build (scripts/fuzz.sh), for the targets that list it.
#include <sanitizer/allocator_interface.h>
#include <sanitizer/asan_interface.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace {

constexpr size_t kReusedMin = size_t{256} << 10;
constexpr int kKept = 8;
constexpr unsigned char kFillByte = 0xbe;  // the allocator's malloc_fill_byte
constexpr size_t kFillBytes = 4096;        // and max_malloc_fill_size

struct Kept {
    void* block = nullptr;
    size_t bytes = 0;
};

// Threads of the board (the disk overlay's writer) allocate too.
std::mutex g_kept_mutex;
Kept g_kept[kKept];

void* take(size_t bytes) {
    if (bytes >= kReusedMin) {
        std::lock_guard<std::mutex> hold(g_kept_mutex);
        for (Kept& k : g_kept) {
            if (!k.block || k.bytes != bytes) continue;
            void* p = k.block;
            k = Kept{};
            ASAN_UNPOISON_MEMORY_REGION(p, bytes);
            const size_t filled = bytes < kFillBytes ? bytes : kFillBytes;
            std::memset(p, kFillByte, filled);
            std::memset(static_cast<unsigned char*>(p) + filled, 0, bytes - filled);
            return p;
        }
    }
    return std::malloc(bytes ? bytes : 1);
}

void give_back(void* p) {
    if (!p) return;
    const size_t bytes = __sanitizer_get_allocated_size(p);
    if (bytes >= kReusedMin) {
        std::lock_guard<std::mutex> hold(g_kept_mutex);
        Kept* room = nullptr;
        for (Kept& k : g_kept) {
            if (k.block == p) {
                std::fprintf(stderr, "fuzz: block %p of %zu bytes deleted twice\n", p, bytes);
                std::abort();
            }
            if (!k.block && !room) room = &k;
        }
        if (room) {
            ASAN_POISON_MEMORY_REGION(p, bytes);
            *room = Kept{p, bytes};
            return;
        }
    }
    std::free(p);
}

void* take_or_throw(size_t bytes) {
    void* p = take(bytes);
    if (!p) throw std::bad_alloc();
    return p;
}

}  // namespace

void* operator new(size_t bytes) {
    return take_or_throw(bytes);
}
void* operator new[](size_t bytes) {
    return take_or_throw(bytes);
}
void* operator new(size_t bytes, const std::nothrow_t&) noexcept {
    return take(bytes);
}
void* operator new[](size_t bytes, const std::nothrow_t&) noexcept {
    return take(bytes);
}
void operator delete(void* p) noexcept {
    give_back(p);
}
void operator delete[](void* p) noexcept {
    give_back(p);
}
void operator delete(void* p, size_t) noexcept {
    give_back(p);
}
void operator delete[](void* p, size_t) noexcept {
    give_back(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    give_back(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    give_back(p);
}
