// MIPS III disassembler: constant tables by opcode field, one formatter per
// instruction shape.
#include "board/disasm.h"

#include <array>
#include <cstdarg>
#include <cstdio>

namespace mips {

const char* const kRegNames[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                   "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                   "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};

namespace {

enum class Shape : uint8_t {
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
    kRegimm,
    kJump,
    kBranch2,    // rs, rt, target
    kBranch1,    // rs, target
    kImmSigned,  // rt, rs, imm
    kImmLogic,   // rt, rs, uimm
    kLui,
    kCop0,
    kCop1,
    kCache,
    kMemory,     // rt, imm(rs)
    kMemoryFpu,  // $f rt, imm(rs)
};

struct Entry {
    const char* name = nullptr;
    Shape shape = Shape::kUndefined;
};

using Table = std::array<Entry, 64>;

constexpr Table make_special() {
    Table t{};
    auto set = [&t](int i, const char* n, Shape s) { t[i] = {n, s}; };
    set(0, "sll", Shape::kShift);
    set(2, "srl", Shape::kShift);
    set(3, "sra", Shape::kShift);
    set(4, "sllv", Shape::kShiftVar);
    set(6, "srlv", Shape::kShiftVar);
    set(7, "srav", Shape::kShiftVar);
    set(8, "jr", Shape::kJr);
    set(9, "jalr", Shape::kJalr);
    set(10, "movz", Shape::kRdRsRt);
    set(11, "movn", Shape::kRdRsRt);
    set(12, "syscall", Shape::kBare);
    set(13, "break", Shape::kBare);
    set(15, "sync", Shape::kBare);
    set(16, "mfhi", Shape::kMoveFrom);
    set(17, "mthi", Shape::kMoveTo);
    set(18, "mflo", Shape::kMoveFrom);
    set(19, "mtlo", Shape::kMoveTo);
    set(20, "dsllv", Shape::kShiftVar);
    set(22, "dsrlv", Shape::kShiftVar);
    set(23, "dsrav", Shape::kShiftVar);
    const char* muldiv[8] = {"mult", "multu", "div", "divu", "dmult", "dmultu", "ddiv", "ddivu"};
    for (int i = 0; i < 8; ++i) set(24 + i, muldiv[i], Shape::kRsRt);
    const char* alu[8] = {"add", "addu", "sub", "subu", "and", "or", "xor", "nor"};
    for (int i = 0; i < 8; ++i) set(32 + i, alu[i], Shape::kRdRsRt);
    set(42, "slt", Shape::kRdRsRt);
    set(43, "sltu", Shape::kRdRsRt);
    const char* dalu[4] = {"dadd", "daddu", "dsub", "dsubu"};
    for (int i = 0; i < 4; ++i) set(44 + i, dalu[i], Shape::kRdRsRt);
    set(48, "tge", Shape::kRsRt);
    set(49, "tgeu", Shape::kRsRt);
    set(50, "tlt", Shape::kRsRt);
    set(51, "tltu", Shape::kRsRt);
    set(52, "teq", Shape::kRsRt);
    set(54, "tne", Shape::kRsRt);
    set(56, "dsll", Shape::kShift);
    set(58, "dsrl", Shape::kShift);
    set(59, "dsra", Shape::kShift);
    set(60, "dsll32", Shape::kShift);
    set(62, "dsrl32", Shape::kShift);
    set(63, "dsra32", Shape::kShift);
    return t;
}

constexpr Table make_regimm() {
    Table t{};
    auto set = [&t](int i, const char* n, Shape s) { t[i] = {n, s}; };
    set(0, "bltz", Shape::kRegimmBranch);
    set(1, "bgez", Shape::kRegimmBranch);
    set(2, "bltzl", Shape::kRegimmBranch);
    set(3, "bgezl", Shape::kRegimmBranch);
    set(8, "tgei", Shape::kRegimmTrap);
    set(9, "tgeiu", Shape::kRegimmTrap);
    set(10, "tlti", Shape::kRegimmTrap);
    set(11, "tltiu", Shape::kRegimmTrap);
    set(12, "teqi", Shape::kRegimmTrap);
    set(14, "tnei", Shape::kRegimmTrap);
    set(16, "bltzal", Shape::kRegimmBranch);
    set(17, "bgezal", Shape::kRegimmBranch);
    set(18, "bltzall", Shape::kRegimmBranch);
    set(19, "bgezall", Shape::kRegimmBranch);
    return t;
}

constexpr Table make_opcodes() {
    Table t{};
    auto set = [&t](int i, const char* n, Shape s) { t[i] = {n, s}; };
    set(0, "special", Shape::kSpecial);
    set(1, "regimm", Shape::kRegimm);
    set(2, "j", Shape::kJump);
    set(3, "jal", Shape::kJump);
    set(4, "beq", Shape::kBranch2);
    set(5, "bne", Shape::kBranch2);
    set(6, "blez", Shape::kBranch1);
    set(7, "bgtz", Shape::kBranch1);
    set(8, "addi", Shape::kImmSigned);
    set(9, "addiu", Shape::kImmSigned);
    set(10, "slti", Shape::kImmSigned);
    set(11, "sltiu", Shape::kImmSigned);
    set(12, "andi", Shape::kImmLogic);
    set(13, "ori", Shape::kImmLogic);
    set(14, "xori", Shape::kImmLogic);
    set(15, "lui", Shape::kLui);
    set(16, "cop0", Shape::kCop0);
    set(17, "cop1", Shape::kCop1);
    set(20, "beql", Shape::kBranch2);
    set(21, "bnel", Shape::kBranch2);
    set(22, "blezl", Shape::kBranch1);
    set(23, "bgtzl", Shape::kBranch1);
    set(24, "daddi", Shape::kImmSigned);
    set(25, "daddiu", Shape::kImmSigned);
    set(26, "ldl", Shape::kMemory);
    set(27, "ldr", Shape::kMemory);
    const char* mem[15] = {"lb", "lh", "lwl", "lw", "lbu", "lhu", "lwr", "lwu",
                           "sb", "sh", "swl", "sw", "sdl", "sdr", "swr"};
    for (int i = 0; i < 15; ++i) set(32 + i, mem[i], Shape::kMemory);
    set(47, "cache", Shape::kCache);
    set(48, "ll", Shape::kMemory);
    set(49, "lwc1", Shape::kMemoryFpu);
    set(52, "lld", Shape::kMemory);
    set(53, "ldc1", Shape::kMemoryFpu);
    set(55, "ld", Shape::kMemory);
    set(56, "sc", Shape::kMemory);
    set(57, "swc1", Shape::kMemoryFpu);
    set(60, "scd", Shape::kMemory);
    set(61, "sdc1", Shape::kMemoryFpu);
    set(63, "sd", Shape::kMemory);
    return t;
}

constexpr std::array<const char*, 64> make_fpu() {
    std::array<const char*, 64> t{};
    const char* low[16] = {"add",     "sub",     "mul",     "div",     "sqrt",   "abs",
                           "mov",     "neg",     "round.l", "trunc.l", "ceil.l", "floor.l",
                           "round.w", "trunc.w", "ceil.w",  "floor.w"};
    for (int i = 0; i < 16; ++i) t[i] = low[i];
    t[32] = "cvt.s";
    t[33] = "cvt.d";
    t[36] = "cvt.w";
    t[37] = "cvt.l";
    const char* cmp[16] = {"c.f",  "c.un",   "c.eq",  "c.ueq", "c.olt", "c.ult", "c.ole", "c.ule",
                           "c.sf", "c.ngle", "c.seq", "c.ngl", "c.lt",  "c.nge", "c.le",  "c.ngt"};
    for (int i = 0; i < 16; ++i) t[48 + i] = cmp[i];
    return t;
}

constexpr Table kSpecial = make_special();
constexpr Table kRegimm = make_regimm();
constexpr Table kOpcodes = make_opcodes();
constexpr std::array<const char*, 64> kFpuOps = make_fpu();

constexpr std::array<const char*, 32> kCop0Ops = [] {
    std::array<const char*, 32> t{};
    t[1] = "tlbr";
    t[2] = "tlbwi";
    t[6] = "tlbwr";
    t[8] = "tlbp";
    t[24] = "eret";
    return t;
}();

constexpr const char* kCop0Moves[8] = {"mfc0", "dmfc0", nullptr, nullptr, "mtc0", "dmtc0", nullptr, nullptr};
constexpr const char* kCop1Moves[16] = {"mfc1",  "dmfc1", "cfc1",  nullptr, "mtc1",  "dmtc1",
                                        "ctc1",  nullptr, nullptr, nullptr, nullptr, nullptr,
                                        nullptr, nullptr, nullptr, nullptr};
constexpr const char* kCop1Branches[4] = {"bc1f", "bc1t", "bc1fl", "bc1tl"};

const char* fpu_format(uint32_t rs) {
    switch (rs) {
        case 16:
            return "s";
        case 17:
            return "d";
        case 20:
            return "w";
        case 21:
            return "l";
        default:
            return "?";
    }
}

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

std::string format(const char* fmt, ...) {
    char text[96];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}

std::string undefined(uint32_t word) {
    return format(".word 0x%08x", word);
}

}  // namespace

std::string disasm(uint32_t pc, uint32_t word) {
    if (word == 0) return "nop";
    const uint32_t op = word >> 26, rs = (word >> 21) & 31, rt = (word >> 16) & 31;
    const uint32_t rd = (word >> 11) & 31, sa = (word >> 6) & 31, funct = word & 63;
    const int imm = static_cast<int16_t>(word & 0xFFFF);
    const unsigned uimm = word & 0xFFFF;
    const uint32_t branch = pc + 4 + static_cast<uint32_t>(imm) * 4u;
    const char *RS = kRegNames[rs], *RT = kRegNames[rt], *RD = kRegNames[rd];

    Entry e = kOpcodes[op];
    if (e.shape == Shape::kSpecial) e = kSpecial[funct];
    if (e.shape == Shape::kRegimm) e = kRegimm[rt];
    switch (e.shape) {
        case Shape::kUndefined:
            return undefined(word);
        case Shape::kShift:
            return format("%s %s, %s, %u", e.name, RD, RT, sa);
        case Shape::kShiftVar:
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
            if (word & (1u << 25)) {
                const char* name = kCop0Ops[funct & 31];
                return funct < 32 && name ? name : "cop0";
            }
            const char* name = rs < 8 && kCop0Moves[rs] ? kCop0Moves[rs] : "cop0?";
            return format("%s %s, $%u", name, RT, rd);
        }
        case Shape::kCop1: {
            if (rs == 8) return format("%s 0x%08x", kCop1Branches[rt & 3], branch);
            if (rs < 16) {
                const char* name = kCop1Moves[rs] ? kCop1Moves[rs] : "cop1?";
                return format("%s %s, $f%u", name, RT, rd);
            }
            const char* name = kFpuOps[funct];
            if (!name) return undefined(word);
            return format("%s.%s $f%u, $f%u, $f%u", name, fpu_format(rs), sa, rd, rt);
        }
        case Shape::kCache:
            return format("cache 0x%x, %d(%s)", rt, imm, RS);
        case Shape::kMemory:
            return format("%s %s, %d(%s)", e.name, RT, imm, RS);
        case Shape::kMemoryFpu:
            return format("%s $f%u, %d(%s)", e.name, rt, imm, RS);
        case Shape::kSpecial:
        case Shape::kRegimm:
            break;
    }
    return undefined(word);
}

}  // namespace mips
