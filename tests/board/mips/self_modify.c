// Loops that store into their own code on every pass (each store puts back
// the word that is there, so the program means the same everywhere): the
// store's line is decoded again at every pass while the loop runs on.
#include "rt.h"

// Each loop counts its passes in v0; a0 is the number of passes. The code
// lies in a writable section, aligned to a 64-byte line.
u32 store_next_line(u32 passes);  // the store ends one line, its word starts the next
u32 store_same_line(u32 passes);  // the store and its word in one line
u32 store_branch(u32 passes);     // the store rewrites the loop's own branch
__asm__(
    "  .section .smc,\"awx\",@progbits\n"
    "  .set push\n"
    "  .set noreorder\n"
    "  .align 6\n"
    "store_next_line:\n"
    "  move $2, $0\n"
    "  lui $9, %hi(1f)\n"
    "  addiu $9, $9, %lo(1f)\n"
    "  lw $10, 0($9)\n"
    "  .rept 11\n"
    "  nop\n"
    "  .endr\n"
    "0:sw $10, 0($9)\n"  // the last word of the line
    "1:addiu $2, $2, 1\n"
    "  addiu $4, $4, -1\n"
    "  bnez $4, 0b\n"
    "  nop\n"
    "  jr $31\n"
    "  nop\n"
    "  .align 6\n"
    "store_same_line:\n"
    "  move $2, $0\n"
    "  lui $9, %hi(1f)\n"
    "  addiu $9, $9, %lo(1f)\n"
    "  lw $10, 0($9)\n"
    "0:sw $10, 0($9)\n"
    "1:addiu $2, $2, 1\n"
    "  addiu $4, $4, -1\n"
    "  bnez $4, 0b\n"
    "  nop\n"
    "  jr $31\n"
    "  nop\n"
    "  .align 6\n"
    "store_branch:\n"
    "  move $2, $0\n"
    "  lui $9, %hi(1f)\n"
    "  addiu $9, $9, %lo(1f)\n"
    "  lw $10, 0($9)\n"
    "0:addiu $2, $2, 1\n"
    "  addiu $4, $4, -1\n"
    "  sw $10, 0($9)\n"
    "1:bnez $4, 0b\n"
    "  nop\n"
    "  jr $31\n"
    "  nop\n"
    "  .set pop\n"
    "  .previous\n");

int main(void) {
    for (u32 passes = 1; passes <= 6; ++passes) {
        mix(store_next_line(passes));
        mix(store_same_line(passes));
        mix(store_branch(passes));
    }
    put_hex(g_sum);
    return (int)(g_sum & 0x7f);
}
