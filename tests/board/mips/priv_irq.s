# Interrupts are taken only at poll points. Results at 0x80000800.
        .set noreorder
        .set noat
        .text
        .org 0x180
handler:
        mfc0    $k0, $14
        sw      $k0, 0($s0)             # EPC
        mfc0    $k0, $13
        sw      $k0, 4($s0)             # Cause
        sw      $s1, 8($s0)             # progress marks when taken
        sw      $t2, 12($s0)            # loop count when taken
        addiu   $s0, $s0, 16
        mtc0    $zero, $13              # drop the software request
        eret

        .org 0x1000
main:
        lui     $s0, 0x8000
        ori     $s0, $s0, 0x800
        li      $s1, 0
        li      $t2, 0
        li      $t0, 0x101              # IE, IM0
        mtc0    $t0, $12
        li      $t0, 0x100              # request software interrupt 0
        mtc0    $t0, $13
        addiu   $s1, $s1, 1
        beq     $zero, $zero, fwd       # forward: no poll point
        addiu   $s1, $s1, 1
        nop
fwd:    addiu   $s1, $s1, 1
        beq     $zero, $zero, loop
        nop
        .org 0x1100
loop:   addiu   $t2, $t2, 1             # 0x1100: the backward branch's target
        slti    $t3, $t2, 4
        bne     $t3, $zero, loop        # first pass: poll point, interrupt taken at 0x1100
        nop
# With EXL set nothing is taken even at a poll point.
        li      $t0, 0x103
        mtc0    $t0, $12
        li      $t0, 0x100
        mtc0    $t0, $13
        li      $t2, 0
1:      addiu   $t2, $t2, 1
        slti    $t3, $t2, 3
        bne     $t3, $zero, 1b
        nop
        mtc0    $zero, $12
        mtc0    $zero, $13
        sw      $t2, 0x100($s0)
        break   1023
