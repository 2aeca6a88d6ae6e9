/* Test cartridge: reset vector, exception vector and start-up.
 * Linked at 0xBFC00000 (kseg1 view of the boot ROM); data, stack and the
 * result block live in RAM2 (kseg0 0x88000000). */
    .set noreorder
    .set noat

    .section .reset, "ax"
    .globl _start
_start:
    /* Keep BEV (the vector stays in ROM), drop ERL, interrupts off. */
    lui     $8, 0x0040
    mtc0    $8, $12
    lui     $29, 0x8880            /* stack at the top of RAM2 */
    addiu   $29, $29, -32
    /* Copy initialised data from ROM to RAM2, clear .bss. */
    la      $8, _data_load
    la      $9, _data_start
    la      $10, _data_end
1:  beq     $9, $10, 2f
    nop
    lw      $11, 0($8)
    addiu   $8, $8, 4
    sw      $11, 0($9)
    b       1b
    addiu   $9, $9, 4
2:  la      $9, _bss_start
    la      $10, _bss_end
3:  beq     $9, $10, 4f
    nop
    sw      $0, 0($9)
    b       3b
    addiu   $9, $9, 4
4:  jal     cart_main
    nop
5:  b       5b
    nop

    /* One vector for every exception (BEV = 1: 0xBFC00380). */
    .section .vector, "ax"
    .globl _vector
_vector:
    addiu   $29, $29, -128
    sw      $1, 4($29)
    sw      $2, 8($29)
    sw      $3, 12($29)
    sw      $4, 16($29)
    sw      $5, 20($29)
    sw      $6, 24($29)
    sw      $7, 28($29)
    sw      $8, 32($29)
    sw      $9, 36($29)
    sw      $10, 40($29)
    sw      $11, 44($29)
    sw      $12, 48($29)
    sw      $13, 52($29)
    sw      $14, 56($29)
    sw      $15, 60($29)
    sw      $24, 64($29)
    sw      $25, 68($29)
    sw      $31, 72($29)
    mfhi    $8
    sw      $8, 76($29)
    mflo    $8
    sw      $8, 80($29)
    mfc0    $4, $13                /* Cause */
    mfc0    $5, $14                /* EPC */
    jal     cart_exception
    mfc0    $6, $12                /* Status (delay slot) */
    lw      $8, 76($29)
    mthi    $8
    lw      $8, 80($29)
    mtlo    $8
    lw      $1, 4($29)
    lw      $2, 8($29)
    lw      $3, 12($29)
    lw      $4, 16($29)
    lw      $5, 20($29)
    lw      $6, 24($29)
    lw      $7, 28($29)
    lw      $8, 32($29)
    lw      $9, 36($29)
    lw      $10, 40($29)
    lw      $11, 44($29)
    lw      $12, 48($29)
    lw      $13, 52($29)
    lw      $14, 56($29)
    lw      $15, 60($29)
    lw      $24, 64($29)
    lw      $25, 68($29)
    lw      $31, 72($29)
    addiu   $29, $29, 128
    eret

    /* CP0 helpers for the C code. */
    .text
    .globl cart_get_status
cart_get_status:
    jr      $31
    mfc0    $2, $12
    .globl cart_set_status
cart_set_status:
    jr      $31
    mtc0    $4, $12
    .globl cart_get_cause
cart_get_cause:
    jr      $31
    mfc0    $2, $13
    .globl cart_set_epc
cart_set_epc:
    jr      $31
    mtc0    $4, $14
    .globl cart_syscall
cart_syscall:
    syscall
    jr      $31
    nop
    /* Spins until IP2 (Cause bit 10) has dropped: a poll loop on Cause. */
    .globl cart_wait_ip2_low
cart_wait_ip2_low:
1:  mfc0    $2, $13
    andi    $2, $2, 0x400
    bne     $2, $0, 1b
    nop
    jr      $31
    nop
