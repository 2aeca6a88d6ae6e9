// Instructions compilers seldom pick, run through inline assembly: every
// branch-likely and branch-and-link form, the 64-bit shifts and
// arithmetic, HI/LO moves, narrow loads and stores, traps that do not fire.
#include "rt.h"

// Runs MIPS64 instructions on boundary values and folds their results into one checksum. Macros
// and small functions wrap the instructions in inline assembly, mostly so that the returned number
// tells which path or bits were taken; main passes them the values of vals, and pairs of those
// values, and hands the results to mix. The table is volatile, so the compiler cannot work the
// operands out beforehand. The order of the mix calls is part of the result: adding, dropping or
// moving one changes the printed sum and the exit status.
static volatile s64 vals[] = {0,
                              1,
                              -1,
                              5,
                              -5,
                              0x7fffffff,
                              -0x80000000LL,
                              0x123456789abcdefLL,
                              (s64)0x8000000000000000ULL,
                              0xffffffffLL,
                              63,
                              64,
                              31,
                              32};
#define N (sizeof vals / sizeof vals[0])

// 32-bit operations are defined on sign-extended 32-bit values only.
static u64 sx(s64 v) {
    // The low word's bit 31 fills the upper half: 0xffffffff becomes -1, and 0x123456789abcdef
    // becomes 0xffffffff89abcdef.
    return (u64)(s64)(s32)v;
}

// The sum shows the path: the delay slot adds 1, the fall-through 16, the target 256. A taken
// branch gives 257 and an ordinary one not taken 273; a likely branch not taken annuls its delay
// slot and gives 272. noreorder keeps the assembler from filling the slot itself.
#define BR(insn)                                             \
    static u64 br_##insn(s64 a) {                            \
        u64 r = 0;                                           \
        __asm__ volatile(".set push\n.set noreorder\n" #insn \
                         " %1, 1f\n"                         \
                         "daddiu %0, %0, 1\n"                \
                         "daddiu %0, %0, 16\n"               \
                         "1: daddiu %0, %0, 256\n.set pop"   \
                         : "+r"(r)                           \
                         : "r"(a));                          \
        return r;                                            \
    }
// clang-format off
BR(bltzl) BR(bgezl) BR(blezl) BR(bgtzl) BR(bltz) BR(bgez) BR(blez) BR(bgtz)
// clang-format on

#define BRL(insn)                                                          \
    static u64 brl_##insn(s64 a, u64* link) {                              \
        u64 r = 0, l;                                                      \
        __asm__ volatile(".set push\n.set noreorder\nmove $31, $0\n" #insn \
                         " %2, 1f\n"                                       \
                         "daddiu %0, %0, 1\n"                              \
                         "daddiu %0, %0, 16\n"                             \
                         "1: move %1, $31\n.set pop"                       \
                         : "+r"(r), "=r"(l)                                \
                         : "r"(a)                                          \
                         : "$31");                                         \
        *link = l;                                                         \
        return r;                                                          \
    }
    // clang-format off
BRL(bltzal) BRL(bgezal) BRL(bltzall) BRL(bgezall)
    // clang-format on

    static u64 beql_(u64 a, u64 b) {
    // Exactly one of the two branches is taken. Equal operands give 1 + 4096 = 4097, since bnel
    // falls through and annuls its slot; unequal ones give 16 + 256 = 272.
    u64 r = 0;
    __asm__ volatile(
        ".set push\n.set noreorder\nbeql %1, %2, 1f\ndaddiu %0, %0, 1\ndaddiu %0, %0, 16\n1:\n"
        "bnel %1, %2, 2f\ndaddiu %0, %0, 256\ndaddiu %0, %0, 4096\n2:\n.set pop"
        : "+r"(r)
        : "r"(a), "r"(b));
    return r;
}

// The assembly is not volatile because the result depends on the two inputs alone. For the
// variable shifts, a is the value and b the amount.
#define OP3(name, insn)                                          \
    static u64 name(u64 a, u64 b) {                              \
        u64 r;                                                   \
        __asm__(#insn " %0, %1, %2" : "=r"(r) : "r"(a), "r"(b)); \
        return r;                                                \
    }
// clang-format off
OP3(o_dadd, dadd) OP3(o_dsub, dsub) OP3(o_dsllv, dsllv) OP3(o_dsrlv, dsrlv) OP3(o_dsrav, dsrav)
OP3(o_sllv, sllv) OP3(o_srlv, srlv) OP3(o_srav, srav) OP3(o_slt, slt) OP3(o_sltu, sltu)
OP3(o_nor, nor) OP3(o_add, add) OP3(o_sub, sub)
// clang-format on

#define SH(name, insn, n)                                 \
    static u64 name(u64 a) {                              \
        u64 r;                                            \
        __asm__(#insn " %0, %1, " #n : "=r"(r) : "r"(a)); \
        return r;                                         \
    }
    // clang-format off
SH(s_dsll, dsll, 7) SH(s_dsrl, dsrl, 9) SH(s_dsra, dsra, 11) SH(s_dsll32, dsll32, 3) SH(s_dsrl32, dsrl32, 5)
SH(s_dsra32, dsra32, 1) SH(s_sll, sll, 13) SH(s_srl, srl, 17) SH(s_sra, sra, 19)
SH(s_daddi, daddi, -12345) SH(s_slti, slti, -3) SH(s_sltiu, sltiu, -3) SH(s_xori, xori, 0xfedc)
    // clang-format on

    static u64 hilo(u64 a, u64 b) {
    u64 h, l;
    __asm__ volatile("mthi %2\nmtlo %3\nmfhi %0\nmflo %1" : "=r"(h), "=r"(l) : "r"(a), "r"(b) : "hi", "lo");
    // The weight of 3 tells the registers apart: swapping HI and LO would give 3b + a instead of
    // 3a + b, which differs whenever a and b do.
    return h * 3 + l;
}

// The delay slot of j still runs and the instruction after it is skipped, so jump(9) gives 12.
static u64 jump(u64 x) {
    u64 r = x;
    __asm__ volatile(".set push\n.set noreorder\nj 1f\ndaddiu %0, %0, 3\ndaddiu %0, %0, 100\n1:\n.set pop"
                     : "+r"(r));
    return r;
}

static u64 multu_(u64 a, u64 b) {
    u64 h, l;
    __asm__ volatile("multu %2, %3\nmfhi %0\nmflo %1" : "=r"(h), "=r"(l) : "r"(a), "r"(b) : "hi", "lo");
    // Each half comes back as a sign-extended 32-bit word. For -1 times -1 the product is
    // 0xfffffffe00000001, so h is -2, l is 1 and the result is -9.
    return h * 5 + l;
}

// The argument and the immediates belong together: tnei traps on every value but 5.
static u64 traps_not_taken(u64 a) {
    // Each condition is false for a = 5.
    __asm__ volatile(
        "tge $0, %0\ntgeu $0, %0\ntlt %0, $0\ntltu %0, $0\nteq %0, $0\ntne %0, %0\n"
        "tgei %0, 6\ntgeiu %0, 6\ntlti %0, 5\ntltiu %0, 5\nteqi %0, 4\ntnei %0, 5\nsync" ::"r"(a));
    return a;
}

static u8 mem[32] __attribute__((aligned(8)));

// Stores the low 1, 2, 4 and 8 bytes of v side by side, then loads parts of them back with both
// kinds of extension. With v = 0x0102030405060708, lbu gives 0x07, lh 0x0708, lhu 0x0506 and lwu
// 0x05060708, as the low byte comes first. The lb reads byte 1, which none of this call's stores
// touch, so its result depends on the calls before.
static u64 narrow(u64 v, int off) {
    u64 a, b, c, d, e;
    // The early-clobber outputs stay out of the registers holding v and the base address, which
    // are still needed after the first result is written.
    __asm__ volatile(
        "sb %5, 0(%6)\nsh %5, 2(%6)\nsw %5, 4(%6)\nsd %5, 8(%6)\n"
        "lb %0, 1(%6)\nlbu %1, 3(%6)\nlh %2, 2(%6)\nlhu %3, 6(%6)\nlwu %4, 4(%6)"
        : "=&r"(a), "=&r"(b), "=&r"(c), "=&r"(d), "=&r"(e)
        : "r"(v), "r"(mem + off * 8)
        : "memory");
    return a ^ (b << 8) ^ (c << 16) ^ (d << 24) ^ (e << 3);
}

// bal serves only to get the address of label 2, which is its own return address. The block there
// then runs once, through jalr, so jalr_rd(100) gives 107. The link is a code address that moves
// with the program's layout, so it is kept out of the result.
static u64 jalr_rd(u64 x) {
    u64 r = x, link;
    __asm__ volatile(
        ".set push\n.set noreorder\nbal 1f\nnop\n"
        "2: daddiu %0, %0, 7\njr $24\nnop\n"
        "1: move $25, $31\n"   /* $25 = address of 2 */
        "jalr $24, $25\nnop\n" /* link in $24, runs 2, returns */
        "move %1, $24\n"
        "b 3f\nnop\n"
        "3:\n.set pop"
        : "+r"(r), "=r"(link)
        :
        : "$24", "$25", "$31");
    (void)link;
    return r;
}

int main(void) {
    for (unsigned i = 0; i < N; ++i) {
        s64 a = vals[i];
        mix(br_bltzl(a));
        mix(br_bgezl(a));
        mix(br_blezl(a));
        mix(br_bgtzl(a));
        mix(br_bltz(a));
        mix(br_bgez(a));
        mix(br_blez(a));
        mix(br_bgtz(a));
        u64 link;
        mix(brl_bltzal(a, &link));
        // Only whether a link was written is mixed, as its value depends on code layout. These
        // branches link even when not taken, and $31 is cleared first, so this is 1 for every
        // operand.
        mix(link != 0);
        mix(brl_bgezal(a, &link));
        mix(link != 0);
        mix(brl_bltzall(a, &link));
        mix(link != 0);
        mix(brl_bgezall(a, &link));
        mix(link != 0);
        mix(s_dsll(a));
        mix(s_dsrl(a));
        mix(s_dsra(a));
        // The "32" forms add 32 to the encoded amount, so these three shift by 35, 37 and 33.
        mix(s_dsll32(a));
        mix(s_dsrl32(a));
        mix(s_dsra32(a));
        mix(s_sll(sx(a)));
        mix(s_srl(sx(a)));
        mix(s_sra(sx(a)));
        // daddi traps on signed overflow; halving a first keeps even the most negative value clear
        // of it.
        mix(s_daddi((u64)(a >> 1)));
        mix(s_slti(a));
        // The immediate is sign-extended and then compared unsigned, so -3 stands for
        // 0xfffffffffffffffd and -1 is the only value in the table that gives 0.
        mix(s_sltiu(a));
        mix(s_xori(a));
        mix(narrow((u64)a * 0x0102030405060708ull, (int)(i & 3)));
        for (unsigned j = 0; j < N; ++j) {
            u64 b = (u64)vals[j];
            mix(beql_((u64)a, b));
            // dadd and dsub trap on signed overflow, so the operands are shifted down by two bits
            // to leave headroom.
            mix(o_dadd((u64)(a >> 2), b >> 2));
            mix(o_dsub((u64)(a >> 2), (u64)((s64)b >> 2)));
            // The amount goes in unreduced: 64-bit shifts use its low 6 bits and 32-bit shifts its
            // low 5, so 64 shifts by 0 in both and 32 shifts by 0 only in the latter.
            mix(o_dsllv((u64)a, b));
            mix(o_dsrlv((u64)a, b));
            mix(o_dsrav((u64)a, b));
            mix(o_sllv(sx(a), b));
            mix(o_srlv(sx(a), b));
            mix(o_srav(sx(a), b));
            mix(o_slt((u64)a, b));
            mix(o_sltu((u64)a, b));
            mix(o_nor((u64)a, b));
            // Narrowing to 16 bits keeps sub, and add below, from trapping on 32-bit overflow.
            mix(o_sub((u64)(s64)(s16)a, (u64)(s64)(s16)b));
            mix(o_add((u64)(s64)(s32)(a & 0xffff), (u64)(s64)(s32)(b & 0xffff)));
            mix(hilo((u64)a, b));
            mix(multu_(sx(a), sx((s64)b)));
        }
    }
    mix(traps_not_taken(5));
    mix(jalr_rd(100));
    mix(jump(9));
    put_hex(g_sum);
    // Seven bits keep the exit status below 128.
    return (int)(g_sum & 0x7f);
}
