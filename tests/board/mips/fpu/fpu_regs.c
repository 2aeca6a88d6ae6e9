// The register file as the ABI's FR mode shows it: 32-bit moves and loads
// into odd and even registers, 64-bit loads and stores, single arithmetic on
// odd registers, and FCSR's rounding-mode and condition bits through CTC1,
// CFC1 and BC1T. Under o32 (FR=0) an odd register is the high half of the
// even pair; under n32 (FR=1) every register is its own 64-bit cell.
#define RT_EXIT_GROUP
#include "fpu_rt.h"

static u32 mem[16] __attribute__((aligned(8)));
static u32 out[32] __attribute__((aligned(8)));

#define CLOBBER_F "$f0", "$f1", "$f2", "$f3", "$f4", "$f5", "$f6", "$f7", "$f8", "$f9"

int test_main(void) {
    mem[0] = 0x3f800000u;  // 1.0f
    mem[1] = 0x40400000u;  // 3.0f
    mem[2] = 0x11112222u;
    mem[3] = 0x33334444u;
    mem[4] = 0xc0a00000u;  // -5.0f
    mem[5] = 0x00000000u;
    mem[6] = 0x00000000u;
    mem[7] = 0x40140000u;  // 5.0 as a double

    // Moves, loads and stores on both halves.
    asm volatile(
        ".set push\n.set noreorder\n.set oddspreg\n"
        "li $8, 0x55556666\n"
        "li $9, 0x77778888\n"
        "ldc1 $f2, 8(%1)\n"  // f2 (and f3 under FR=0) = mem[2..3]
        "mtc1 $8, $f0\n"
        "mtc1 $9, $f1\n"
        "sdc1 $f0, 0(%0)\n"  // FR=0: the pair; FR=1: f0 with its old high half
        "mfc1 $10, $f3\n"
        "sw $10, 8(%0)\n"  // FR=0: high half of f2; FR=1: f3
        "mfc1 $10, $f2\n"
        "sw $10, 12(%0)\n"
        "lwc1 $f5, 4(%1)\n"   // 3.0f into f5
        "lwc1 $f4, 16(%1)\n"  // -5.0f into f4
        "sdc1 $f4, 16(%0)\n"
        "swc1 $f5, 24(%0)\n"
        "swc1 $f3, 28(%0)\n"
        "mov.s $f7, $f5\n"
        "swc1 $f7, 32(%0)\n"
        "lwc1 $f9, 0(%1)\n"      // 1.0f into f9
        "add.s $f1, $f5, $f9\n"  // odd registers: 4.0f
        "sub.s $f3, $f9, $f5\n"  // -2.0f
        "mul.s $f7, $f1, $f3\n"  // -8.0f
        "swc1 $f1, 36(%0)\n"
        "swc1 $f3, 40(%0)\n"
        "swc1 $f7, 44(%0)\n"
        "sdc1 $f0, 48(%0)\n"
        "cvt.d.s $f8, $f7\n"  // from an odd single
        "sdc1 $f8, 56(%0)\n"
        "ldc1 $f6, 24(%1)\n"  // 5.0
        "cvt.s.d $f9, $f6\n"  // into an odd single
        "swc1 $f9, 64(%0)\n"
        "cvt.w.s $f5, $f7\n"  // word result in an odd register
        "mfc1 $10, $f5\n"
        "sw $10, 68(%0)\n"
        "c.lt.s $f3, $f1\n"  // -2 < 4 on odd registers
        "li $10, 0\n"
        "bc1t 1f\n"
        "nop\n"
        "li $10, 1\n"
        "1: sw $10, 72(%0)\n"
        "mov.d $f4, $f2\n"
        "sdc1 $f4, 80(%0)\n"
        "neg.s $f3, $f3\n"
        "abs.s $f7, $f7\n"
        "swc1 $f3, 88(%0)\n"
        "swc1 $f7, 92(%0)\n"
        ".set pop\n"
        :
        : "r"(out), "r"(mem)
        : "memory", "$8", "$9", "$10", CLOBBER_F);
    for (int i = 0; i < 24; i++) rt_line32("out", out[i]);

        // MFC1 sign-extends into the 64-bit register (n32 only has 64-bit GPRs).
#if _MIPS_SIM != _ABIO32
    long long wide;
    asm volatile("li $8, 0x80000001\nmtc1 $8, $f1\nmfc1 %0, $f1" : "=r"(wide) : : "$8", "$f1");
    rt_line64("mfc1", (u64)wide);
    u64 pat = 0x0123456789abcdefull, back;
    asm volatile("dmtc1 %1, $f3\nli $8, 0x7f7f7f7f\nmtc1 $8, $f3\ndmfc1 %0, $f3"
                 : "=r"(back)
                 : "r"(pat)
                 : "$8", "$f3");
    rt_line64("dmfc1", back);
#endif

    // FCSR: rounding mode bits read back, the condition bit written by CTC1
    // steers BC1T/BC1F.
    u32 fcsr, taken = 0;
    for (u32 v = 0; v < 4; v++) {
        u32 w = v | (v & 1) << 23;
        asm volatile(
            ".set push\n.set noreorder\n"
            "ctc1 %2, $31\n"
            "nop\n"
            "cfc1 %0, $31\n"
            "bc1t 1f\n"
            "nop\n"
            "b 2f\n"
            "nop\n"
            "1: addiu %1, %1, 1\n"
            "2:\n"
            ".set pop\n"
            : "=&r"(fcsr), "+r"(taken)
            : "r"(w));
        rt_line32("fcsr", fcsr & 0x00800003u);
    }
    rt_line32("taken", taken);
    asm volatile("ctc1 $0, $31");
    return 41;
}
