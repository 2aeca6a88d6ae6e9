// Switch tables, recursion, function pointers, loops, calls through
// registers, conditional moves and branches of every kind.
#include "rt.h"

// Drives recursion, a dense switch, indirect calls, nested loops and sign branches, passing their
// results to mix. The indirect calls form a chain in which each result picks the next function, so
// one wrong value changes the later path. The array filled by the generator is sorted first, then
// mixed and scanned. The low seven bits of g_sum become the exit status.
static int fib(int n) {
    return n < 2 ? n : fib(n - 1) + fib(n - 2);
}

static u64 ack(u64 m, u64 n) {
    if (m == 0) return n + 1;
    if (n == 0) return ack(m - 1, 1);
    return ack(m - 1, ack(m, n - 1));
}

__attribute__((noinline)) static int classify(int x) {
    switch (x) {
        case 0:
            return 17;
        case 1:
            return 4;
        case 2:
            return 99;
        case 3:
            return -5;
        case 4:
            return 12;
        case 5:
            return 1000;
        case 6:
            return 3;
        case 7:
            return 77;
        case 8:
            return -40;
        case 9:
            return 8;
        default:
            return x * 2;
    }
}

typedef u64 (*op_fn)(u64, u64);
__attribute__((noinline)) static u64 f_add(u64 a, u64 b) {
    return a + b;
}
__attribute__((noinline)) static u64 f_mul(u64 a, u64 b) {
    return a * b + 1;
}
// Rotates left. Masking both counts keeps them below 64: for b = 0 both shifts are by 0 and the
// result is a.
__attribute__((noinline)) static u64 f_rot(u64 a, u64 b) {
    return (a << (b & 63)) | (a >> ((64 - b) & 63));
}
__attribute__((noinline)) static u64 f_sub(u64 a, u64 b) {
    return a - b * 3;
}
static op_fn ops[] = {f_add, f_mul, f_rot, f_sub};

static void sort(int* a, int n) {
    for (int i = 1; i < n; ++i) {
        int v = a[i], j = i - 1;
        while (j >= 0 && a[j] > v) {
            a[j + 1] = a[j];
            --j;
        }
        a[j + 1] = v;
    }
}

int main(void) {
    mix((u64)fib(20));
    mix(ack(2, 3));
    // Covers the ten cases and the default on both sides, for example -3 gives -6.
    for (int i = -3; i < 14; ++i) mix((u64)(s64)classify(i));
    u64 acc = 7;
    // Bits 7 and 8 of acc choose the function, so the index stays within 0 to 3. The first call is
    // f_add(7, 0).
    for (int i = 0; i < 200; ++i) acc = ops[(acc >> 7) & 3](acc, (u64)i);
    mix(acc);
    int arr[64];
    u32 seed = 12345;
    for (int i = 0; i < 64; ++i) {
        seed = seed * 1103515245u + 12345u;
        // The shifted seed is at most 0xffffff, so values run from -0x400000 to 0xbfffff and can
        // take either sign.
        arr[i] = (int)(seed >> 8) - 0x400000;
    }
    sort(arr, 64);
    for (int i = 0; i < 64; ++i) mix((u64)(s64)arr[i]);
    // Starting from 0 means the result would be 0 if no element were positive.
    s64 m = 0;
    for (int i = 0; i < 64; ++i) {
        s64 v = arr[i];
        m = v > m ? v : m;
        if (v < 0)
            mix(1);
        else if (v == 0)
            mix(2);
        else
            mix(3);
    }
    mix((u64)m);
    put_hex(g_sum);
    return (int)(g_sum & 0x7f);
}
