# Exception entry and ERET. Linked at 0x80000000; results at 0x80000800.
# The handler records EPC, Cause and Status (12 bytes per exception, s0
# moves on), clears t9 so a trap does not repeat, and when s2 is set
# resumes there instead of at EPC.
        .set noreorder
        .set noat
        .text
        .org 0x180
handler:
        mfc0    $k0, $14
        sw      $k0, 0($s0)
        mfc0    $k0, $13
        sw      $k0, 4($s0)
        mfc0    $k0, $12
        sw      $k0, 8($s0)
        addiu   $s0, $s0, 12
        li      $t9, 0
        beq     $s2, $zero, 1f
        nop
        mtc0    $s2, $14
        li      $s2, 0
1:      eret

        .org 0x1000
main:
        lui     $s0, 0x8000
        ori     $s0, $s0, 0x800
        li      $s2, 0
        li      $s3, 0
        li      $t8, 1
        li      $t9, 1
        lui     $s4, 0x8000
        ori     $s4, $s4, 0x900
        beq     $zero, $zero, t1
        nop

# 1: a trap in the delay slot of a taken branch: EPC = the branch (0x1104),
# BD set; ERET runs the branch again (s3 counts passes, stays 1).
        .org 0x1100
t1:     addiu   $s3, $s3, 1
        beq     $zero, $zero, t1done
        teq     $t9, $t8
        nop
t1done: beq     $zero, $zero, t2
        nop

# 2: a system call while EXL is set: EPC and BD stay, ExcCode becomes 8.
        .org 0x1180
t2:     lui     $s2, 0x8000
        ori     $s2, $s2, 0x1200
        li      $t0, 2
        mtc0    $t0, $12
        syscall
        nop

# 3: a breakpoint outside a delay slot: EPC = 0x1208, BD clear.
        .org 0x1200
        lui     $s2, 0x8000
        ori     $s2, $s2, 0x1280
        break   5
        nop

# 4: a reserved instruction (COP1X) in the slot of a branch not taken:
# EPC = the branch (0x1288), BD set, ExcCode 10.
        .org 0x1280
        lui     $s2, 0x8000
        ori     $s2, $s2, 0x1300
        bne     $zero, $zero, 1f
        .word   0x4C000000
1:      nop

# 5: ERET with ERL and EXL set returns to ErrorEPC and clears only ERL.
        .org 0x1300
        lui     $t0, 0x8000
        ori     $t0, $t0, 0x1380
        mtc0    $t0, $30
        li      $t0, 6
        mtc0    $t0, $12
        eret
        nop

        .org 0x1380
        mfc0    $t0, $12
        sw      $t0, 0x80($s4)          # 0x980: Status after ERET (2)
        mtc0    $zero, $12
# 6: LL, then an exception and ERET, then SC: nothing stored, rt = 0.
        li      $t0, 1234
        sw      $t0, 0($s4)
        ll      $t1, 0($s4)
        lui     $s2, 0x8000
        ori     $s2, $s2, 0x1400
        syscall
        nop
        .org 0x1400
        li      $t1, 77
        sc      $t1, 0($s4)
        sw      $t1, 0x84($s4)          # 0x984: SC result (0)
# ... and LL then SC with nothing between stores and gives 1.
        ll      $t2, 4($s4)
        li      $t2, 55
        sc      $t2, 4($s4)
        sw      $t2, 0x88($s4)          # 0x988: SC result (1)
        sw      $s3, 0x8c($s4)          # 0x98c: passes through test 1 (1)
        break   1023
