// MIPS III disassembler: constant tables by opcode field, one formatter per
// instruction shape.
#include "board/disasm.h"

#include <array>
#include <cstdarg>
#include <cstdio>

#include "board/mips_opcodes.h"

namespace mips {

// Turns one 32-bit instruction word into one line of text by table lookup, then formatting. The
// top six bits pick an Entry, a name plus a Shape; words of the special and regimm groups swap it
// for one from a second table, and the shape then decides which fields are printed and in what
// order. Coprocessor words pick their names from separate name-only tables inside the switch. All
// tables are constants and nothing is kept between calls, so the same pc and word always give the
// same text. An encoding with no table entry mostly ends as a ".word" line.
const char* const kRegNames[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                   "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                   "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};

namespace {

// Operand layouts, each with its own case in disasm(), so a new instruction with a known layout
// needs only a table row. The enum is scoped, which lets Shape::kSpecial and Shape::kRegimm
// coexist with the tables of the same names.
enum class Shape : uint8_t {
    // Default shape of an Entry, so a table gap filled with Entry{} prints as raw data.
    kUndefined,
    // SPECIAL
    kShift,     // rd, rt, sa
    kShiftVar,  // rd, rt, rs
    kJr,        // rs
    kJalr,      // rd, rs
    kBare,      // name alone
    kMoveFrom,  // rd
    kMoveTo,    // rs
    kRsRt,      // rs, rt
    kRdRsRt,    // rd, rs, rt
    // REGIMM
    kRegimmBranch,
    kRegimmTrap,
    // by op
    kSpecial,
    // Like kSpecial, a redirect to a second table rather than a printable layout.
    kRegimm,
    kJump,
    kBranch2,    // rs, rt, target
    kBranch1,    // rs, target
    kImmSigned,  // rt, rs, imm
    kImmLogic,   // rt, rs, uimm
    // The immediate is printed as encoded, not shifted: 0x8000 here means the value 0x80000000 in
    // the register.
    kLui,
    kCop0,
    kCop1,
    kCache,
    kMemory,     // rt, imm(rs)
    kMemoryFpu,  // $f rt, imm(rs)
};

// The name stays null while the shape is kUndefined, so e.name may be read only in the cases of
// defined shapes.
struct Entry {
    const char* name = nullptr;
    Shape shape = Shape::kUndefined;
};

using Table = std::array<Entry, 64>;

// Indexed by the low six bits of the word. The dsll32 group shares the plain shift layout, so its
// amount is printed as the raw field: a shift by 36 shows as 4.
constexpr Table kSpecial = make_table<Entry, 64>(
    {
        {kSpSll, {"sll", Shape::kShift}},
        {kSpSrl, {"srl", Shape::kShift}},
        {kSpSra, {"sra", Shape::kShift}},
        {kSpSllv, {"sllv", Shape::kShiftVar}},
        {kSpSrlv, {"srlv", Shape::kShiftVar}},
        {kSpSrav, {"srav", Shape::kShiftVar}},
        {kSpJr, {"jr", Shape::kJr}},
        {kSpJalr, {"jalr", Shape::kJalr}},
        {kSpMovz, {"movz", Shape::kRdRsRt}},
        {kSpMovn, {"movn", Shape::kRdRsRt}},
        {kSpSyscall, {"syscall", Shape::kBare}},
        {kSpBreak, {"break", Shape::kBare}},
        {kSpSync, {"sync", Shape::kBare}},
        {kSpMfhi, {"mfhi", Shape::kMoveFrom}},
        {kSpMthi, {"mthi", Shape::kMoveTo}},
        {kSpMflo, {"mflo", Shape::kMoveFrom}},
        {kSpMtlo, {"mtlo", Shape::kMoveTo}},
        {kSpDsllv, {"dsllv", Shape::kShiftVar}},
        {kSpDsrlv, {"dsrlv", Shape::kShiftVar}},
        {kSpDsrav, {"dsrav", Shape::kShiftVar}},
        {kSpMult, {"mult", Shape::kRsRt}},
        {kSpMultu, {"multu", Shape::kRsRt}},
        {kSpDiv, {"div", Shape::kRsRt}},
        {kSpDivu, {"divu", Shape::kRsRt}},
        {kSpDmult, {"dmult", Shape::kRsRt}},
        {kSpDmultu, {"dmultu", Shape::kRsRt}},
        {kSpDdiv, {"ddiv", Shape::kRsRt}},
        {kSpDdivu, {"ddivu", Shape::kRsRt}},
        {kSpAdd, {"add", Shape::kRdRsRt}},
        {kSpAddu, {"addu", Shape::kRdRsRt}},
        {kSpSub, {"sub", Shape::kRdRsRt}},
        {kSpSubu, {"subu", Shape::kRdRsRt}},
        {kSpAnd, {"and", Shape::kRdRsRt}},
        {kSpOr, {"or", Shape::kRdRsRt}},
        {kSpXor, {"xor", Shape::kRdRsRt}},
        {kSpNor, {"nor", Shape::kRdRsRt}},
        {kSpSlt, {"slt", Shape::kRdRsRt}},
        {kSpSltu, {"sltu", Shape::kRdRsRt}},
        {kSpDadd, {"dadd", Shape::kRdRsRt}},
        {kSpDaddu, {"daddu", Shape::kRdRsRt}},
        {kSpDsub, {"dsub", Shape::kRdRsRt}},
        {kSpDsubu, {"dsubu", Shape::kRdRsRt}},
        {kSpTge, {"tge", Shape::kRsRt}},
        {kSpTgeu, {"tgeu", Shape::kRsRt}},
        {kSpTlt, {"tlt", Shape::kRsRt}},
        {kSpTltu, {"tltu", Shape::kRsRt}},
        {kSpTeq, {"teq", Shape::kRsRt}},
        {kSpTne, {"tne", Shape::kRsRt}},
        {kSpDsll, {"dsll", Shape::kShift}},
        {kSpDsrl, {"dsrl", Shape::kShift}},
        {kSpDsra, {"dsra", Shape::kShift}},
        {kSpDsll32, {"dsll32", Shape::kShift}},
        {kSpDsrl32, {"dsrl32", Shape::kShift}},
        {kSpDsra32, {"dsra32", Shape::kShift}},
    },
    kSpReserved, Entry{});

// Indexed by the rt field, which selects the operation here instead of naming a register; that is
// why this table has 32 entries and its layouts print only rs.
constexpr std::array<Entry, 32> kRegimm = make_table<Entry, 32>(
    {
        {kRiBltz, {"bltz", Shape::kRegimmBranch}},
        {kRiBgez, {"bgez", Shape::kRegimmBranch}},
        {kRiBltzl, {"bltzl", Shape::kRegimmBranch}},
        {kRiBgezl, {"bgezl", Shape::kRegimmBranch}},
        {kRiTgei, {"tgei", Shape::kRegimmTrap}},
        {kRiTgeiu, {"tgeiu", Shape::kRegimmTrap}},
        {kRiTlti, {"tlti", Shape::kRegimmTrap}},
        {kRiTltiu, {"tltiu", Shape::kRegimmTrap}},
        {kRiTeqi, {"teqi", Shape::kRegimmTrap}},
        {kRiTnei, {"tnei", Shape::kRegimmTrap}},
        {kRiBltzal, {"bltzal", Shape::kRegimmBranch}},
        {kRiBgezal, {"bgezal", Shape::kRegimmBranch}},
        {kRiBltzall, {"bltzall", Shape::kRegimmBranch}},
        {kRiBgezall, {"bgezall", Shape::kRegimmBranch}},
    },
    kRiReserved, Entry{});

// First lookup for every non-zero word, by bits 26-31. The names of the special, regimm, cop0 and
// cop1 rows are not printed from here, because those groups find their mnemonic later.
constexpr Table kOpcodes = make_table<Entry, 64>(
    {
        {kOpSpecial, {"special", Shape::kSpecial}},
        {kOpRegimm, {"regimm", Shape::kRegimm}},
        {kOpJ, {"j", Shape::kJump}},
        {kOpJal, {"jal", Shape::kJump}},
        {kOpBeq, {"beq", Shape::kBranch2}},
        {kOpBne, {"bne", Shape::kBranch2}},
        {kOpBlez, {"blez", Shape::kBranch1}},
        {kOpBgtz, {"bgtz", Shape::kBranch1}},
        {kOpAddi, {"addi", Shape::kImmSigned}},
        {kOpAddiu, {"addiu", Shape::kImmSigned}},
        {kOpSlti, {"slti", Shape::kImmSigned}},
        {kOpSltiu, {"sltiu", Shape::kImmSigned}},
        {kOpAndi, {"andi", Shape::kImmLogic}},
        {kOpOri, {"ori", Shape::kImmLogic}},
        {kOpXori, {"xori", Shape::kImmLogic}},
        {kOpLui, {"lui", Shape::kLui}},
        {kOpCop0, {"cop0", Shape::kCop0}},
        {kOpCop1, {"cop1", Shape::kCop1}},
        {kOpBeql, {"beql", Shape::kBranch2}},
        {kOpBnel, {"bnel", Shape::kBranch2}},
        {kOpBlezl, {"blezl", Shape::kBranch1}},
        {kOpBgtzl, {"bgtzl", Shape::kBranch1}},
        {kOpDaddi, {"daddi", Shape::kImmSigned}},
        {kOpDaddiu, {"daddiu", Shape::kImmSigned}},
        {kOpLdl, {"ldl", Shape::kMemory}},
        {kOpLdr, {"ldr", Shape::kMemory}},
        {kOpLb, {"lb", Shape::kMemory}},
        {kOpLh, {"lh", Shape::kMemory}},
        {kOpLwl, {"lwl", Shape::kMemory}},
        {kOpLw, {"lw", Shape::kMemory}},
        {kOpLbu, {"lbu", Shape::kMemory}},
        {kOpLhu, {"lhu", Shape::kMemory}},
        {kOpLwr, {"lwr", Shape::kMemory}},
        {kOpLwu, {"lwu", Shape::kMemory}},
        {kOpSb, {"sb", Shape::kMemory}},
        {kOpSh, {"sh", Shape::kMemory}},
        {kOpSwl, {"swl", Shape::kMemory}},
        {kOpSw, {"sw", Shape::kMemory}},
        {kOpSdl, {"sdl", Shape::kMemory}},
        {kOpSdr, {"sdr", Shape::kMemory}},
        {kOpSwr, {"swr", Shape::kMemory}},
        {kOpCache, {"cache", Shape::kCache}},
        {kOpLl, {"ll", Shape::kMemory}},
        {kOpLwc1, {"lwc1", Shape::kMemoryFpu}},
        {kOpLld, {"lld", Shape::kMemory}},
        {kOpLdc1, {"ldc1", Shape::kMemoryFpu}},
        {kOpLd, {"ld", Shape::kMemory}},
        {kOpSc, {"sc", Shape::kMemory}},
        {kOpSwc1, {"swc1", Shape::kMemoryFpu}},
        {kOpScd, {"scd", Shape::kMemory}},
        {kOpSdc1, {"sdc1", Shape::kMemoryFpu}},
        {kOpSd, {"sd", Shape::kMemory}},
    },
    kOpReserved, Entry{});

// Names by code; a code not named is undefined (null).
template <size_t N>
constexpr std::array<const char*, N> names(std::initializer_list<Slot<const char*>> named) {
    // Value-initialised to null, which both marks undefined codes and lets the loop detect a code
    // that was already filled.
    std::array<const char*, N> t{};
    for (const Slot<const char*>& s : named) {
        // The range test must come first, as it guards the read of t[s.code]. The tables built
        // here are constexpr, so reaching the throw stops compilation instead of raising an
        // exception at run time.
        if (s.code >= N || t[s.code]) throw "name out of range or given twice";
        t[s.code] = s.value;
    }
    return t;
}

// Indexed by funct, without the operand format: disasm() appends it, so "cvt.s" on a word-format
// source becomes "cvt.s.w". The sixteen compares take consecutive codes from kFpuCmp, the low four
// bits being the condition.
constexpr auto kFpuOps = names<64>({
    {kFpuAdd, "add"},        {kFpuSub, "sub"},        {kFpuMul, "mul"},        {kFpuDiv, "div"},
    {kFpuSqrt, "sqrt"},      {kFpuAbs, "abs"},        {kFpuMov, "mov"},        {kFpuNeg, "neg"},
    {kFpuRoundL, "round.l"}, {kFpuTruncL, "trunc.l"}, {kFpuCeilL, "ceil.l"},   {kFpuFloorL, "floor.l"},
    {kFpuRoundW, "round.w"}, {kFpuTruncW, "trunc.w"}, {kFpuCeilW, "ceil.w"},   {kFpuFloorW, "floor.w"},
    {kFpuCvtS, "cvt.s"},     {kFpuCvtD, "cvt.d"},     {kFpuCvtW, "cvt.w"},     {kFpuCvtL, "cvt.l"},
    {kFpuCmp + 0, "c.f"},    {kFpuCmp + 1, "c.un"},   {kFpuCmp + 2, "c.eq"},   {kFpuCmp + 3, "c.ueq"},
    {kFpuCmp + 4, "c.olt"},  {kFpuCmp + 5, "c.ult"},  {kFpuCmp + 6, "c.ole"},  {kFpuCmp + 7, "c.ule"},
    {kFpuCmp + 8, "c.sf"},   {kFpuCmp + 9, "c.ngle"}, {kFpuCmp + 10, "c.seq"}, {kFpuCmp + 11, "c.ngl"},
    {kFpuCmp + 12, "c.lt"},  {kFpuCmp + 13, "c.nge"}, {kFpuCmp + 14, "c.le"},  {kFpuCmp + 15, "c.ngt"},
});

// Indexed by the low five bits of funct; the caller must separately reject funct values of 32 and
// up.
constexpr auto kCop0Ops = names<32>({
    {kCop0Tlbr, "tlbr"},
    {kCop0Tlbwi, "tlbwi"},
    {kCop0Tlbwr, "tlbwr"},
    {kCop0Tlbp, "tlbp"},
    {kCop0Eret, "eret"},
});
// Indexed by rs, and has only 8 entries, so rs has to be checked before the lookup.
constexpr auto kCop0Moves = names<8>({
    {kCop0Mfc0, "mfc0"},
    {kCop0Dmfc0, "dmfc0"},
    {kCop0Mtc0, "mtc0"},
    {kCop0Dmtc0, "dmtc0"},
});
constexpr auto kCop1Moves = names<16>({
    {kCop1Mfc1, "mfc1"},
    {kCop1Dmfc1, "dmfc1"},
    {kCop1Cfc1, "cfc1"},
    {kCop1Mtc1, "mtc1"},
    {kCop1Dmtc1, "dmtc1"},
    {kCop1Ctc1, "ctc1"},
});
// BC1x by bits 16-17 of the word (likely, true).
constexpr const char* kCop1Branches[4] = {"bc1f", "bc1t", "bc1fl", "bc1tl"};

// Suffix for the operand format held in the rs field. Other values give "?", so the operation name
// still shows, as in "add.?".
const char* fpu_format(uint32_t rs) {
    switch (rs) {
        case kCop1FmtS:
            return "s";
        case kCop1FmtD:
            return "d";
        case kCop1FmtW:
            return "w";
        case kCop1FmtL:
            return "l";
        default:
            return "?";
    }
}

// Declared apart from its definition to carry the attribute, which has the compiler check the
// arguments of each call against its format string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

std::string format(const char* fmt, ...) {
    char text[96];
    va_list args;
    va_start(args, fmt);
    // Longer text is cut to 95 characters plus the terminator; this is what holds the length limit
    // promised in the header.
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}

std::string undefined(uint32_t word) {
    return format(".word 0x%08x", word);
}

}  // namespace

std::string disasm(uint32_t pc, uint32_t word) {
    // Zero is also the encoding of "sll zero, zero, 0", so it must be caught before the tables.
    // Statistics kinds are masked words, and sll masks to 0, so that kind reads "nop" too.
    if (word == 0) return "nop";
    const uint32_t op = word >> 26, rs = (word >> 21) & 31, rt = (word >> 16) & 31;
    const uint32_t rd = (word >> 11) & 31, sa = (word >> 6) & 31, funct = word & 63;
    // The cast sign-extends the low 16 bits: 0xFFFC becomes -4. uimm keeps the same bits as 65532
    // for the logical immediates and lui, which do not sign-extend them.
    const int imm = static_cast<int16_t>(word & 0xFFFF);
    const unsigned uimm = word & 0xFFFF;
    // Offsets count words from the delay slot. Unsigned arithmetic makes negative offsets wrap
    // correctly: pc 0x1000 with imm -1 gives 0x1004 + 0xFFFFFFFC = 0x1000, a branch to itself. It
    // is computed for every word but means something only for branches.
    const uint32_t branch = pc + 4 + static_cast<uint32_t>(imm) * 4u;
    const char *RS = kRegNames[rs], *RT = kRegNames[rt], *RD = kRegNames[rd];

    // For example, 0x8FA8FFFC has op 35, rs 29, rt 8 and imm -4, so the row is lw with kMemory and
    // the text is "lw t0, -4(sp)".
    Entry e = kOpcodes[op];
    // The second table's Entry replaces the first completely, including its shape; a gap there
    // gives kUndefined and so a ".word" line.
    if (e.shape == Shape::kSpecial) e = kSpecial[funct];
    if (e.shape == Shape::kRegimm) e = kRegimm[rt];
    switch (e.shape) {
        case Shape::kUndefined:
            return undefined(word);
        case Shape::kShift:
            return format("%s %s, %s, %u", e.name, RD, RT, sa);
        case Shape::kShiftVar:
            // rt comes before rs, unlike the three-register arithmetic below, because rt holds the
            // value and rs the shift amount.
            return format("%s %s, %s, %s", e.name, RD, RT, RS);
        case Shape::kJr:
            return format("jr %s", RS);
        case Shape::kJalr:
            return format("jalr %s, %s", RD, RS);
        case Shape::kBare:
            return e.name;
        case Shape::kMoveFrom:
            return format("%s %s", e.name, RD);
        case Shape::kMoveTo:
            return format("%s %s", e.name, RS);
        case Shape::kRsRt:
            return format("%s %s, %s", e.name, RS, RT);
        case Shape::kRdRsRt:
            return format("%s %s, %s, %s", e.name, RD, RS, RT);
        case Shape::kRegimmBranch:
            return format("%s %s, 0x%08x", e.name, RS, branch);
        case Shape::kRegimmTrap:
            return format("%s %s, %d", e.name, RS, imm);
        case Shape::kJump:
            // The top four bits come from the delay slot's address, not the jump's. They differ at
            // the end of a 256 MB region: a jump at 0x8FFFFFFC lands in the region starting at
            // 0x90000000.
            return format("%s 0x%08x", e.name, ((pc + 4) & 0xF0000000u) | ((word & 0x03FFFFFFu) << 2));
        case Shape::kBranch2:
            return format("%s %s, %s, 0x%08x", e.name, RS, RT, branch);
        case Shape::kBranch1:
            return format("%s %s, 0x%08x", e.name, RS, branch);
        case Shape::kImmSigned:
            return format("%s %s, %s, %d", e.name, RT, RS, imm);
        case Shape::kImmLogic:
            return format("%s %s, %s, 0x%x", e.name, RT, RS, uimm);
        case Shape::kLui:
            return format("lui %s, 0x%x", RT, uimm);
        case Shape::kCop0: {
            if (rs & kCop0Co) {
                const char* name = kCop0Ops[funct & 31];
                // The mask keeps the index inside the 32 entries, and the funct test rejects
                // aliases: 0x38 masks to 0x18, which would otherwise read as "eret".
                return funct < 32 && name ? name : "cop0";
            }
            // The rs < 8 test runs first and protects the lookup; values 8 to 15 fall back to
            // "cop0?".
            const char* name = rs < 8 && kCop0Moves[rs] ? kCop0Moves[rs] : "cop0?";
            return format("%s %s, $%u", name, RT, rd);
        }
        case Shape::kCop1: {
            // Must precede the move test below, since the branch code is also less than kCop1FmtS
            // and would be taken for a move.
            if (rs == kCop1Bc) return format("%s 0x%08x", kCop1Branches[rt & 3], branch);
            if (rs < kCop1FmtS) {
                const char* name = kCop1Moves[rs] ? kCop1Moves[rs] : "cop1?";
                return format("%s %s, $f%u", name, RT, rd);
            }
            const char* name = kFpuOps[funct];
            if (!name) return undefined(word);
            // Destination first: sa 2, rd 4 and rt 6 with the single format print "add.s $f2, $f4,
            // $f6". The three fields are printed for every operation, whatever number of operands
            // it uses.
            return format("%s.%s $f%u, $f%u, $f%u", name, fpu_format(rs), sa, rd, rt);
        }
        case Shape::kCache:
            // rt is the cache operation code here, so it is printed as a number and not as a
            // register name.
            return format("cache 0x%x, %d(%s)", rt, imm, RS);
        case Shape::kMemory:
            return format("%s %s, %d(%s)", e.name, RT, imm, RS);
        case Shape::kMemoryFpu:
            return format("%s $f%u, %d(%s)", e.name, rt, imm, RS);
        // Both shapes were replaced before the switch, and neither second table contains them.
        // Listing them instead of using a default lets a compiler warn when a new Shape has no
        // case.
        case Shape::kSpecial:
        case Shape::kRegimm:
            break;
    }
    return undefined(word);
}

}  // namespace mips
