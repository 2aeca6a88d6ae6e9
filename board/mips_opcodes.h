// The MIPS III encodings by name: primary opcodes, SPECIAL functions, REGIMM
// rt codes, the CP0 and CP1 rs codes and functions, and the codes that are
// reserved. The interpreter's dispatch tables, the decoder, the idle-loop
// detector, the disassembler and the tests all name instructions from here.
//
// Fields of a word: op = bits 26-31, rs = 21-25, rt = 16-20, rd = 11-15,
// sa = 6-10, funct = 0-5.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

namespace mips {

// Primary opcodes (op).
enum Op : uint32_t {
    kOpSpecial = 0,  // by funct: Special
    kOpRegimm = 1,   // by rt: Regimm
    kOpJ = 2,
    kOpJal = 3,
    kOpBeq = 4,
    kOpBne = 5,
    kOpBlez = 6,
    kOpBgtz = 7,
    kOpAddi = 8,
    kOpAddiu = 9,
    kOpSlti = 10,
    kOpSltiu = 11,
    kOpAndi = 12,
    kOpOri = 13,
    kOpXori = 14,
    kOpLui = 15,
    kOpCop0 = 16,  // by rs: Cop0Rs
    kOpCop1 = 17,  // by rs: Cop1Rs
    kOpBeql = 20,
    kOpBnel = 21,
    kOpBlezl = 22,
    kOpBgtzl = 23,
    kOpDaddi = 24,
    kOpDaddiu = 25,
    kOpLdl = 26,
    kOpLdr = 27,
    kOpLb = 32,
    kOpLh = 33,
    kOpLwl = 34,
    kOpLw = 35,
    kOpLbu = 36,
    kOpLhu = 37,
    kOpLwr = 38,
    kOpLwu = 39,
    kOpSb = 40,
    kOpSh = 41,
    kOpSwl = 42,
    kOpSw = 43,
    kOpSdl = 44,
    kOpSdr = 45,
    kOpSwr = 46,
    kOpCache = 47,
    kOpLl = 48,
    kOpLwc1 = 49,
    kOpLld = 52,
    kOpLdc1 = 53,
    kOpLd = 55,
    kOpSc = 56,
    kOpSwc1 = 57,
    kOpScd = 60,
    kOpSdc1 = 61,
    kOpSd = 63,
};
inline constexpr uint32_t kOpReserved[] = {18, 19, 28, 29, 30, 31, 50, 51, 54, 58, 59, 62};

// SPECIAL functions (funct of op 0).
enum Special : uint32_t {
    kSpSll = 0,
    kSpSrl = 2,
    kSpSra = 3,
    kSpSllv = 4,
    kSpSrlv = 6,
    kSpSrav = 7,
    kSpJr = 8,
    kSpJalr = 9,
    kSpMovz = 10,
    kSpMovn = 11,
    kSpSyscall = 12,
    kSpBreak = 13,
    kSpSync = 15,
    kSpMfhi = 16,
    kSpMthi = 17,
    kSpMflo = 18,
    kSpMtlo = 19,
    kSpDsllv = 20,
    kSpDsrlv = 22,
    kSpDsrav = 23,
    kSpMult = 24,
    kSpMultu = 25,
    kSpDiv = 26,
    kSpDivu = 27,
    kSpDmult = 28,
    kSpDmultu = 29,
    kSpDdiv = 30,
    kSpDdivu = 31,
    kSpAdd = 32,
    kSpAddu = 33,
    kSpSub = 34,
    kSpSubu = 35,
    kSpAnd = 36,
    kSpOr = 37,
    kSpXor = 38,
    kSpNor = 39,
    kSpSlt = 42,
    kSpSltu = 43,
    kSpDadd = 44,
    kSpDaddu = 45,
    kSpDsub = 46,
    kSpDsubu = 47,
    kSpTge = 48,
    kSpTgeu = 49,
    kSpTlt = 50,
    kSpTltu = 51,
    kSpTeq = 52,
    kSpTne = 54,
    kSpDsll = 56,
    kSpDsrl = 58,
    kSpDsra = 59,
    kSpDsll32 = 60,
    kSpDsrl32 = 62,
    kSpDsra32 = 63,
};
inline constexpr uint32_t kSpReserved[] = {1, 5, 14, 21, 40, 41, 53, 55, 57, 61};

// REGIMM rt codes (rt of op 1).
enum Regimm : uint32_t {
    kRiBltz = 0,
    kRiBgez = 1,
    kRiBltzl = 2,
    kRiBgezl = 3,
    kRiTgei = 8,
    kRiTgeiu = 9,
    kRiTlti = 10,
    kRiTltiu = 11,
    kRiTeqi = 12,
    kRiTnei = 14,
    kRiBltzal = 16,  // the four branch-and-link forms: kRiBltzal .. kRiBgezall
    kRiBgezal = 17,
    kRiBltzall = 18,
    kRiBgezall = 19,
};
inline constexpr uint32_t kRiReserved[] = {4,  5,  6,  7,  13, 15, 20, 21, 22,
                                           23, 24, 25, 26, 27, 28, 29, 30, 31};

// COP0 rs codes: the moves, and the CO bit (bit 25 of the word) above
// which the function field picks a Cop0Fn.
enum Cop0Rs : uint32_t {
    kCop0Mfc0 = 0,
    kCop0Dmfc0 = 1,
    kCop0Mtc0 = 4,
    kCop0Dmtc0 = 5,
    kCop0Co = 16,
};
// COP0 functions with the CO bit.
enum Cop0Fn : uint32_t {
    kCop0Tlbr = 1,
    kCop0Tlbwi = 2,
    kCop0Tlbwr = 6,
    kCop0Tlbp = 8,
    kCop0Eret = 24,
};

// COP1 rs codes: the moves, the branches BC1x (bit 17 of the word: likely,
// bit 16: true) and the arithmetic formats.
enum Cop1Rs : uint32_t {
    kCop1Mfc1 = 0,
    kCop1Dmfc1 = 1,
    kCop1Cfc1 = 2,
    kCop1Mtc1 = 4,
    kCop1Dmtc1 = 5,
    kCop1Ctc1 = 6,
    kCop1Bc = 8,
    kCop1FmtS = 16,
    kCop1FmtD = 17,
    kCop1FmtW = 20,
    kCop1FmtL = 21,
};
// COP1 arithmetic functions (funct of a format word).
enum FpuFn : uint32_t {
    kFpuAdd = 0,
    kFpuSub = 1,
    kFpuMul = 2,
    kFpuDiv = 3,
    kFpuSqrt = 4,
    kFpuAbs = 5,
    kFpuMov = 6,
    kFpuNeg = 7,
    kFpuRoundL = 8,
    kFpuTruncL = 9,
    kFpuCeilL = 10,
    kFpuFloorL = 11,
    kFpuRoundW = 12,
    kFpuTruncW = 13,
    kFpuCeilW = 14,
    kFpuFloorW = 15,
    kFpuCvtS = 32,
    kFpuCvtD = 33,
    kFpuCvtW = 36,
    kFpuCvtL = 37,
    kFpuCmp = 48,  // C.cond is kFpuCmp + cond, cond 0 .. 15
};

// One named entry of a table built by make_table.
template <class T>
struct Slot {
    uint32_t code;
    T value;
};

// Codes that share one value in a table built by make_table.
template <class T>
struct Group {
    std::initializer_list<uint32_t> codes;
    T value;
};

// A table of N entries indexed by code: each entry of `named` at its code,
// the value of each group at each of its codes, `reserved_value` at each
// reserved code. Every code must come exactly once from the three lists; a
// table built as a constant fails to compile when one is missing, out of
// range or given twice.
template <class T, size_t N>
constexpr std::array<T, N> make_table(std::initializer_list<Slot<T>> named,
                                      std::initializer_list<Group<T>> groups,
                                      std::span<const uint32_t> reserved, T reserved_value) {
    std::array<T, N> t{};
    std::array<bool, N> filled{};
    auto put = [&](uint32_t code, T value) {
        if (code >= N || filled[code]) throw "table entry out of range or given twice";
        t[code] = value;
        filled[code] = true;
    };
    for (const Slot<T>& s : named) put(s.code, s.value);
    for (const Group<T>& g : groups)
        for (uint32_t code : g.codes) put(code, g.value);
    for (uint32_t code : reserved) put(code, reserved_value);
    for (bool f : filled)
        if (!f) throw "table entry missing";
    return t;
}
template <class T, size_t N>
constexpr std::array<T, N> make_table(std::initializer_list<Slot<T>> named,
                                      std::span<const uint32_t> reserved, T reserved_value) {
    return make_table<T, N>(named, {}, reserved, reserved_value);
}

// A table of N entries indexed by code with the entries of `named` at their
// codes and the rest zero; likewise a constant fails to compile when one is
// out of range or given twice.
template <class T, size_t N>
constexpr std::array<T, N> make_sparse_table(std::initializer_list<Slot<T>> named) {
    std::array<T, N> t{};
    std::array<bool, N> filled{};
    for (const Slot<T>& s : named) {
        if (s.code >= N || filled[s.code]) throw "table entry out of range or given twice";
        t[s.code] = s.value;
        filled[s.code] = true;
    }
    return t;
}

}  // namespace mips
