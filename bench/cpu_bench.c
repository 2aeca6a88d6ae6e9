// CPU benchmark guest program: about a billion instructions of integer
// work (hashing, a sieve, sorting, matrix products, a byte-wise checksum).
#include "../tests/board/mips/rt.h"

#define SIEVE_N 200000
#ifndef ROUNDS
#define ROUNDS 55  // about 18 million instructions each
#endif
static u8 composite[SIEVE_N];
static int arr[4096];
static int ma[32][32], mb[32][32], mc[32][32];
static u8 bytes[16384];

// Bit-at-a-time CRC-32 in reflected form, without a lookup table: starts from all ones and returns
// the complement, so n = 0 gives 0.
static u32 crc32(const u8* p, int n) {
    u32 c = 0xFFFFFFFFu;
    for (int i = 0; i < n; ++i) {
        c ^= p[i];
        // -(c & 1) is all ones when the low bit is set and zero otherwise, which applies the
        // polynomial without a branch.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & -(c & 1));
    }
    return ~c;
}

// Sorts a[lo..hi], both ends included. Recursing only into the shorter part and looping on the
// longer keeps 4096 elements to about 12 nested calls, whatever their order.
static void quicksort(int* a, int lo, int hi) {
    while (lo < hi) {
        // The pivot is held by value because the swaps below may move its element.
        int p = a[(lo + hi) >> 1], i = lo, j = hi;
        while (i <= j) {
            while (a[i] < p) ++i;
            while (a[j] > p) --j;
            // Equal indices still swap and step; otherwise i == j would loop forever.
            if (i <= j) {
                int t = a[i];
                a[i] = a[j];
                a[j] = t;
                ++i;
                --j;
            }
        }
        if (j - lo < hi - i) {
            quicksort(a, lo, j);
            lo = i;
        } else {
            quicksort(a, i, hi);
            hi = j;
        }
    }
}

int main(void) {
    u32 seed = 1;
    for (int round = 0; round < ROUNDS; ++round) {
        // Sieve of Eratosthenes.
        for (int i = 0; i < SIEVE_N; ++i) composite[i] = 0;
        int primes = 0;
        for (int i = 2; i < SIEVE_N; ++i) {
            if (composite[i]) continue;
            ++primes;
            for (int j = i + i; j < SIEVE_N; j += i) composite[j] = 1;
        }
        mix((u64)primes);
        // Sorting.
        for (int r = 0; r < 6; ++r) {
            for (int i = 0; i < 4096; ++i) {
                // Wraps modulo 2^32 and carries on across rounds, so each sort gets fresh data.
                seed = seed * 1664525u + 1013904223u;
                // The shift leaves 28 bits, so the value is never negative as an int.
                arr[i] = (int)(seed >> 4);
            }
            quicksort(arr, 0, 4095);
            mix((u64)arr[100] ^ (u64)arr[4000]);
        }
        // Matrix products.
        for (int i = 0; i < 32; ++i)
            for (int j = 0; j < 32; ++j) {
                ma[i][j] = (i * 7 + j * 3 + round) & 31;
                mb[i][j] = (i ^ j) + round;
            }
        for (int r = 0; r < 8; ++r) {
            for (int i = 0; i < 32; ++i)
                for (int j = 0; j < 32; ++j) {
                    int s = 0;
                    for (int k = 0; k < 32; ++k) s += ma[i][k] * mb[k][j];
                    mc[i][j] = s;
                }
            mix((u64)mc[r][31 - r]);
            // Adds 0 to 7 to one diagonal entry between products; the next round refills ma, so
            // this doesn't build up.
            ma[r][r] += mc[r][r] & 7;
        }
        // Byte-wise CRC.
        for (int i = 0; i < 16384; ++i) bytes[i] = (u8)(i * 131 + round);
        for (int r = 0; r < 4; ++r) mix(crc32(bytes, 16384));
        // 64-bit hashing.
        u64 h = 0x9E3779B97F4A7C15ull + (u64)round;
        for (int i = 0; i < 400000; ++i) {
            // Each step needs the previous h, so the iterations form one serial chain.
            h ^= h >> 29;
            h *= 0xBF58476D1CE4E5B9ull;
            h ^= h << 17;
            h += (u64)i;
        }
        mix(h);
    }
    put_hex(g_sum);
    return 0;
}
