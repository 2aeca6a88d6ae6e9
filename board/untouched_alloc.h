// An allocator for large byte copies that are mostly zero: its blocks are
// zero-filled and, from kUntouchedMin bytes on, fresh from the system and
// untouched; growing a vector that uses it writes nothing, so pages that
// are never written cost neither memory nor page faults. Only growth from
// empty gives zeros: a vector shrunk and grown again keeps what its storage
// held.
#pragma once

#include <cstddef>
#include <new>
#include <utility>

inline constexpr size_t kUntouchedMin = size_t{256} << 10;

// Zero-filled storage of `bytes` (untouched from kUntouchedMin on); null
// when there is none. Freed with the same size (untouched_alloc_posix.cpp).
void* untouched_alloc(size_t bytes);
void untouched_free(void* p, size_t bytes);

template <class T>
struct UntouchedAllocator {
    using value_type = T;

    UntouchedAllocator() = default;
    template <class U>
    UntouchedAllocator(const UntouchedAllocator<U>&) {}

    T* allocate(size_t n) {
        if (n > size_t(-1) / sizeof(T)) throw std::bad_alloc();
        void* p = untouched_alloc(n * sizeof(T));
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t n) { untouched_free(p, n * sizeof(T)); }
    // Default construction leaves the (zero) storage as it is.
    template <class U>
    void construct(U* p) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... A>
    void construct(U* p, A&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(args)...);
    }
    template <class U>
    bool operator==(const UntouchedAllocator<U>&) const {
        return true;
    }
};
