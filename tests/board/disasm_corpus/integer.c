/* Integer code for the disassembler corpus: compiled for MIPS III, never run. */
#include <stddef.h>
#include <stdint.h>

/* Packing puts word at offset 1 and dword at offset 5, so the compiler cannot assume alignment and
   has to use the left/right load and store pairs. */
struct __attribute__((packed)) Unaligned {
    uint8_t tag;
    uint32_t word;
    uint64_t dword;
};

volatile int32_t g_sink32;
volatile int64_t g_sink64;

uint32_t load_unaligned(const struct Unaligned* u) {
    return u->word + (uint32_t)u->dword;
}
void store_unaligned(struct Unaligned* u, uint32_t w, uint64_t d) {
    u->word = w;
    u->dword = d;
}

int32_t arith(int32_t a, int32_t b, uint32_t c, int s) {
    int32_t r = a + b;
    r ^= (int32_t)(c >> s);
    r |= a << (s & 7);
    r &= ~(b >> 3);
    r -= (int32_t)(c << 5);
    /* The first comparison is signed, the second unsigned: with b = -1, a = 0 is not below b, but
       c = 5 is below 0xFFFFFFFF. */
    r += (a < b) + (c < (uint32_t)b);
    r += a / b + (int32_t)(c % (uint32_t)b);
    r += a * b;
    return r ? r : (int32_t)(c ^ 0x1234u) | 0x8000;
}

int64_t arith64(int64_t a, int64_t b, uint64_t c, int s) {
    int64_t r = a + b;
    r ^= (int64_t)(c >> s);
    r |= a << (s & 63);
    r -= b >> 40;
    /* Constant shifts above 31 do not fit the 5-bit amount field, so they need the forms that add
       32: 33 is dsll32 with amount 1. */
    r += (int64_t)(c << 33);
    r += (int64_t)((uint64_t)a >> 35);
    r += a / b + (int64_t)(c % (uint64_t)b);
    r += a * b;
    r += (int64_t)((uint64_t)a * c);
    return r + 0x123456789LL;
}

/* The operands are widened before the multiplication, so the full 64-bit product is kept: a =
   100000 contributes 10000000000. */
int64_t wide(int32_t a, uint32_t b) {
    return (int64_t)a * a + (int64_t)((uint64_t)b * b);
}

int select(int a, int b, int c) {
    return c ? a : b;
}

/* Dense cases with unrelated results suit a table lookup after one range check. Values outside
   0..6, negative ones included, come back unchanged. */
int classify(int x) {
    switch (x) {
        case 0:
            return 11;
        case 1:
            return 27;
        case 2:
            return 31;
        case 3:
            return -5;
        case 4:
            return 99;
        case 5:
            return 1000;
        case 6:
            return -77;
        default:
            return x;
    }
}

/* The four element types need sign- and zero-extending loads of both sizes: a byte 0xFF adds -1
   through p and 255 through q. */
int sum_bytes(const int8_t* p, const uint8_t* q, const int16_t* h, const uint16_t* uh, int n) {
    int s = 0;
    for (int i = 0; i < n; ++i) s += p[i] + q[i] + h[i] + uh[i];
    return s;
}

uint64_t sum_words(const uint32_t* w, const int64_t* d, int n) {
    uint64_t s = 0;
    for (int i = 0; i < n; ++i) s += w[i] + (uint64_t)d[i];
    return s;
}

void fill(uint8_t* dst, uint16_t* half, int64_t* d, int n) {
    for (int i = 0; i < n; ++i) {
        dst[i] = (uint8_t)i;
        half[i] = (uint16_t)(i * 3);
        d[i] = -i;
    }
}

void copy(void* dst, const void* src, size_t n) {
    __builtin_memcpy(dst, src, n);
}

int compare_chain(int a, int b) {
    if (a > 0 && b <= 0) return 1;
    if (a < 0 || b >= 0) return 2;
    if (a == b) return 3;
    return 4;
}

/* Returns the value from before the addition. Sequential consistency asks for barriers around the
   LL/SC retry loop. */
int atomic_add(int* p, int v) {
    return __atomic_fetch_add(p, v, __ATOMIC_SEQ_CST);
}
long long atomic_add64(long long* p, long long v) {
    return __atomic_fetch_add(p, v, __ATOMIC_SEQ_CST);
}

void trap_if(int a, int b) {
    if (a == b) __builtin_trap();
}

extern int callee(int);
/* Whichever call runs first, its result and x must survive the other one, which forces saved
   registers or stack slots. */
int call_through(int (*f)(int), int x) {
    return f(x) + callee(x);
}

int recurse(int n) {
    return n <= 1 ? 1 : n * recurse(n - 1);
}

void kernel_ops(void) {
    __asm__ volatile("syscall");
    __asm__ volatile("break 7");
    __asm__ volatile("sync");
    __asm__ volatile("mfc0 $8, $12\n\tmtc0 $8, $12\n\tdmfc0 $9, $14\n\tdmtc0 $9, $14");
    __asm__ volatile("tlbr\n\ttlbwi\n\ttlbwr\n\ttlbp\n\teret");
    __asm__ volatile("cache 0x14, 32($4)\n\tcache 0x1, -16($29)");
    __asm__ volatile("teqi $4, 5\n\ttnei $5, -3\n\ttgei $6, 100\n\ttltiu $7, 7");
    __asm__ volatile("bltzall $4, 1f\n\tnop\n\tbgezall $5, 1f\n\tnop\n1:");
    __asm__ volatile("lld $8, 0($4)\n\tscd $8, 0($4)");
    __asm__ volatile(
        "dadd $8, $9, $10\n\tdsub $8, $9, $10\n\tdaddi $8, $9, -4\n\tadd $2, $3, $4\n\tsub $2, $3, "
        "$4\n\taddi $2, $3, 77");
    /* movz and movn belong to MIPS IV, so the instruction set is raised for this statement alone;
       pop restores the previous one. */
    __asm__ volatile(".set push\n\t.set mips4\n\tmovz $2, $3, $4\n\tmovn $2, $3, $4\n\t.set pop");
    __asm__ volatile("mthi $4\n\tmtlo $5\n\tmfhi $6\n\tmflo $7");
    /* The "32" forms add 32 to the amount shown, so the last instruction shifts by 63. */
    __asm__ volatile(
        "dsllv $2, $3, $4\n\tdsrlv $2, $3, $4\n\tdsrav $2, $3, $4\n\tdsll $2, $3, 5\n\tdsrl32 $2, $3, "
        "1\n\tdsra32 $2, $3, 31");
}
