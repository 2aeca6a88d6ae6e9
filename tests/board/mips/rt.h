// Minimal freestanding runtime for the CPU's guest test programs (Linux
// n32 system calls write and exit_group only).
#pragma once

// Gives the test programs their entry point, output and checksum without a C library. _start runs
// main and passes its result to exit_; the output helpers all end in put, which goes through sys3.
// The 64-bit types are long long because long has 32 bits under n32.
typedef unsigned long long u64;
typedef long long s64;
typedef unsigned int u32;
typedef int s32;
typedef unsigned short u16;
typedef unsigned char u8;
typedef signed char s8;
typedef short s16;

static inline long sys3(long nr, long a, long b, long c) {
    register long v0 __asm__("$2") = nr;
    register long a0 __asm__("$4") = a;
    register long a1 __asm__("$5") = b;
    register long a2 __asm__("$6") = c;
    // The kernel returns its error flag in $7; it is received here but not passed on to the
    // caller.
    register long a3 __asm__("$7");
    __asm__ volatile("syscall"
                     : "+r"(v0), "=r"(a3)
                     : "r"(a0), "r"(a1), "r"(a2)
                     : "memory", "$1", "$3", "$8", "$9", "$10", "$11", "$12", "$13", "$14", "$15", "$24",
                       "$25", "hi", "lo");
    return v0;
}

static inline void put(const char* s, long n) {
    sys3(6001, 1, (long)s, n);
}
static inline void puts_(const char* s) {
    long n = 0;
    while (s[n]) ++n;
    put(s, n);
}
__attribute__((noreturn)) static inline void exit_(int status) {
    sys3(6205, status, 0, 0);
    // Keeps the noreturn promise should the call ever come back.
    for (;;) {
    }
}

static void put_hex(u64 v) {
    char b[17];
    for (int i = 15; i >= 0; --i) {
        b[i] = "0123456789abcdef"[v & 15];
        v >>= 4;
    }
    b[16] = '\n';
    put(b, 17);
}

static void put_dec(s64 v) {
    char b[24];
    int i = 23;
    b[i--] = '\n';
    // Negating as unsigned also works for the most negative value, which has no positive s64.
    u64 u = v < 0 ? -(u64)v : (u64)v;
    do {
        b[i--] = (char)('0' + u % 10);
        u /= 10;
    } while (u);
    if (v < 0) b[i--] = '-';
    // For -5 the text fills b[21] to b[23] and i ends at 20, so 3 bytes go out.
    put(b + i + 1, 23 - i);
}

// A running checksum, printed at the end, so one wrong bit shows.
static u64 g_sum = 1469598103934665603ull;
static void mix(u64 v) {
    g_sum ^= v;
    // The odd multiplier makes each step reversible, so two runs differing in one mixed value end
    // with different sums.
    g_sum *= 1099511628211ull;
}

void* memcpy(void* d, const void* s, unsigned long n) {
    u8* dd = (u8*)d;
    const u8* ss = (const u8*)s;
    while (n--) *dd++ = *ss++;
    return d;
}
void* memset(void* d, int c, unsigned long n) {
    u8* dd = (u8*)d;
    while (n--) *dd++ = (u8)c;
    return d;
}

int main(void);
__attribute__((noreturn, used)) void _start(void) {
    exit_(main());
}
