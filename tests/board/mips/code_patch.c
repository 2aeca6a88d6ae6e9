// A function patched between calls by byte, halfword, word and doubleword
// stores (all but the first on a page the data path has seen already): every
// call runs the words stored last. Through the function's own address the
// compiler knows no alignment and writes with byte and left/right stores;
// through the aligned array at the same address, with whole ones.
#include "rt.h"

u32 patched(void);
extern u64 patched_words[2];
__asm__(
    "  .section .smc,\"awx\",@progbits\n"
    "  .set push\n"
    "  .set noreorder\n"
    "  .align 6\n"
    "patched:\n"
    "patched_words:\n"
    "  addiu $2, $0, 1\n"
    "  jr $31\n"
    "  addiu $2, $2, 2\n"
    "  nop\n"
    "  .set pop\n"
    "  .previous\n");

__attribute__((noinline)) static void patch_round(volatile u8* b, volatile u16* h, volatile u32* w,
                                                  volatile u64* d, u32 i) {
    b[0] = (u8)(3 * i + 1);  // the immediate's low byte
    mix(patched());
    h[0] = (u16)(0x100 * i + 5);  // the whole immediate
    mix(patched());
    w[0] = 0x24020000u | (7 * i);  // addiu v0, zero, 7i
    mix(patched());
    w[2] = 0x24420000u | i;  // the delay slot: addiu v0, v0, i
    mix(patched());
    d[0] = (u64)0x03E00008u << 32 | (0x24020000u | (i + 100));  // addiu v0, zero, i + 100; jr ra
    mix(patched());
    w[0] = 0x3C020000u | i;  // lui v0, i
    mix(patched());
}

int main(void) {
    mix(patched());
    for (u32 i = 0; i < 8; ++i) {
        patch_round((volatile u8*)patched_words, (volatile u16*)patched_words, (volatile u32*)patched_words,
                    patched_words, i);
        // The same through the function's address.
        volatile u8* b = (volatile u8*)patched;
        volatile u16* h = (volatile u16*)patched;
        volatile u32* w = (volatile u32*)patched;
        volatile u64* d = (volatile u64*)patched;
        b[0] = (u8)(5 * i + 2);
        mix(patched());
        h[0] = (u16)(0x300 * i + 9);
        mix(patched());
        w[2] = 0x24420000u | (2 * i);
        mix(patched());
        d[0] = (u64)0x03E00008u << 32 | (0x24020000u | (i + 200));
        mix(patched());
    }
    put_hex(g_sum);
    return (int)(g_sum & 0x7f);
}
