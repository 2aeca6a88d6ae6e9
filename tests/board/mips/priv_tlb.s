# TLB instructions, the page map and Random with Wired. Results at
# 0x80000800 (s0), one word each.
        .set noreorder
        .set noat
        .text
        .org 0x1000
main:
        lui     $s0, 0x8000
        ori     $s0, $s0, 0x800
# Entry 3: virtual 0x00402000 (ASID 5) -> physical 0x00040000, odd half invalid.
        li      $t0, 3
        mtc0    $t0, $0
        mtc0    $zero, $5
        lui     $t0, 0x0040
        ori     $t0, $t0, 0x2005
        mtc0    $t0, $10
        li      $t0, 0x1002             # PFN 0x40, V
        mtc0    $t0, $2
        mtc0    $zero, $3
        tlbwi
        lui     $t1, 0x8004
        li      $t0, 0x1234
        sw      $t0, 0($t1)             # through kseg0
        lui     $t2, 0x0040
        lw      $t3, 0x2000($t2)
        sw      $t3, 0($s0)             # 0x800: 0x1234 through the TLB
# TLBP finds entry 3; a page nobody maps gives 0x80000000.
        mtc0    $zero, $0
        tlbp
        mfc0    $t3, $0
        sw      $t3, 4($s0)             # 0x804: 3
        lui     $t0, 0x0050
        ori     $t0, $t0, 0x0005
        mtc0    $t0, $10
        tlbp
        mfc0    $t3, $0
        sw      $t3, 8($s0)             # 0x808: 0x80000000
# TLBR of entry 3 restores ASID 5 and with it the mapping.
        li      $t0, 3
        mtc0    $t0, $0
        li      $t0, 6
        mtc0    $t0, $10                # ASID 6: the entry does not apply
        lw      $t3, 0x2000($t2)
        sw      $t3, 12($s0)            # 0x80c: 0xFFFFFFFF (direct, unmapped)
        mtc0    $zero, $2
        tlbr
        mfc0    $t3, $10
        sw      $t3, 16($s0)            # 0x810: 0x00402005
        mfc0    $t3, $2
        sw      $t3, 20($s0)            # 0x814: 0x1002
        lw      $t3, 0x2000($t2)
        sw      $t3, 24($s0)            # 0x818: 0x1234 again
# Random stays within Wired..47.
        li      $t0, 46
        mtc0    $t0, $6
        mfc0    $t3, $1
        sw      $t3, 28($s0)            # 0x81c: 46 or 47
        mfc0    $t3, $1
        sw      $t3, 32($s0)            # 0x820: 46 or 47
# TLBWR writes an entry in Wired..47, found again by TLBP.
        lui     $t0, 0x0060
        ori     $t0, $t0, 0x0006
        mtc0    $t0, $10
        li      $t0, 0x1042             # PFN 0x41, V
        mtc0    $t0, $2
        tlbwr
        tlbp
        mfc0    $t3, $0
        sw      $t3, 36($s0)            # 0x824: 46 or 47
# Wired beyond the TLB leaves Random at 47.
        li      $t0, 60
        mtc0    $t0, $6
        mfc0    $t3, $1
        sw      $t3, 40($s0)            # 0x828: 47
        lui     $t0, 0x0070
        ori     $t0, $t0, 0x0006
        mtc0    $t0, $10
        tlbwr
        tlbp
        mfc0    $t3, $0
        sw      $t3, 44($s0)            # 0x82c: 47
        break   1023
