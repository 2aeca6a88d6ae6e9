// Loads and stores of every width and sign, unaligned accesses through
// packed structs at every alignment (and at the first and last bytes of a
// page, across into the next), LL/SC through atomics.
#include "rt.h"

// Checks loads and stores by mixing what they read into the checksum. In the packed structs one
// pad byte moves the value to offset 1 and removes any alignment promise, so the compiler must
// emit unaligned accesses. main slides them over buf, then edge does the same around page borders,
// and aligned loads of the surrounding bytes show what each store changed. Aligned accesses of
// each width and atomics follow. Later loads see earlier stores, so the order of the steps
// matters.
struct __attribute__((packed)) P16 {
    u8 pad;
    u16 v;
};
struct __attribute__((packed)) P32 {
    u8 pad;
    u32 v;
};
struct __attribute__((packed)) P64 {
    u8 pad;
    u64 v;
};
struct __attribute__((packed)) S32 {
    u8 pad;
    s32 v;
};

static u8 buf[64] __attribute__((aligned(8)));
static u8 pages[2 * 4096] __attribute__((aligned(4096)));

// Packed loads and stores whose value starts at p + 1.
static void edge(u8* p, int n) {
    mix(((volatile struct P16*)p)->v);
    mix(((volatile struct P32*)p)->v);
    mix(((volatile struct P64*)p)->v);
    mix((u64)(s64)((volatile struct S32*)p)->v);
    ((volatile struct P16*)p)->v = (u16)(0x5aa5 + n);
    ((volatile struct P32*)p)->v = 0xfeedf00du ^ (u32)n;
    // The word just stored is the low half here, and the upper half still holds older bytes.
    mix(((volatile struct P64*)p)->v);
    ((volatile struct P64*)p)->v = 0xfedcba9876543210ull - (u64)n;
    mix(((volatile struct P32*)p)->v);
}

static void fill(void) {
    // The step is odd, so all 64 bytes differ (0x91, 0xb6, 0xdb, 0x00 and so on) and a load from a
    // wrong offset shows.
    for (int i = 0; i < 64; ++i) buf[i] = (u8)(i * 37 + 0x91);
}

int main(void) {
    fill();
    for (int off = 0; off < 16; ++off) {
        volatile struct P16* p16 = (volatile struct P16*)(buf + off);
        volatile struct P32* p32 = (volatile struct P32*)(buf + off);
        volatile struct P64* p64 = (volatile struct P64*)(buf + off);
        volatile struct S32* s32p = (volatile struct S32*)(buf + off);
        mix(p16->v);
        mix(p32->v);
        mix(p64->v);
        mix((u64)(s64)s32p->v);
        p16->v = (u16)(0xa55a + off);
        mix(*(volatile u64*)(buf + 0));
        mix(*(volatile u64*)(buf + 8));
        p32->v = 0xdeadbeefu ^ (u32)off;
        mix(*(volatile u64*)(buf + 8));
        mix(*(volatile u64*)(buf + 16));
        p64->v = 0x0123456789abcdefull + (u64)off;
        for (int i = 0; i < 32; i += 8) mix(*(volatile u64*)(buf + i));
        // Restores the pattern so that each offset starts from the same bytes.
        fill();
    }
    for (int i = 0; i < 2 * 4096; ++i) pages[i] = (u8)(i * 13 + 5);
    // Values start at off + 1: at off 4087 the 64-bit one ends on the page's last byte, and from
    // 4088 to 4094 it crosses into the next.
    for (int off = 4096 - 10; off < 4096 + 2; ++off) edge(pages + off, off);
    for (int off = 0; off < 4; ++off) edge(pages + off, off);
    for (int i = 4096 - 16; i < 4096 + 16; i += 8) mix(*(volatile u64*)(pages + i));
    // Every width and sign at aligned addresses.
    volatile s8* sb = (volatile s8*)buf;
    volatile s16* sh = (volatile s16*)buf;
    volatile s32* sw = (volatile s32*)buf;
    for (int i = 0; i < 16; ++i) {
        mix((u64)(s64)sb[i]);
        mix(((volatile u8*)buf)[i]);
        mix((u64)(s64)sh[i]);
        mix(((volatile u16*)buf)[i]);
        mix((u64)(s64)sw[i]);
        mix(((volatile u32*)buf)[i]);
        sb[i + 1] = (s8)(i * 3);
        sh[i + 2] = (s16)(i * 1000 - 7);
        // This covers bytes stored just before: in pass 0 it writes -3 over sb[1], so pass 1 loads
        // that byte as -1 and as 255.
        sw[i] = i * 100000 - 3;
    }
    for (int i = 0; i < 8; ++i) mix(((volatile u64*)buf)[i]);
    // LL/SC.
    static int counter;
    static long long counter64;
    for (int i = 0; i < 100; ++i) {
        int old = __atomic_fetch_add(&counter, i, __ATOMIC_SEQ_CST);
        mix((u64)old);
        // i goes into both halves, so a 64-bit LL/SC that handled only one word would show.
        long long old64 = __atomic_fetch_xor(&counter64, (long long)i << 40 | i, __ATOMIC_SEQ_CST);
        mix((u64)old64);
        int expected = counter;
        mix(__atomic_compare_exchange_n(&counter, &expected, expected * 3, 0, __ATOMIC_SEQ_CST,
                                        __ATOMIC_SEQ_CST));
    }
    mix((u64)counter);
    mix((u64)counter64);
    put_hex(g_sum);
    return (int)(g_sum & 0x7f);
}
