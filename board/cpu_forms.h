// The interpreter's handlers that come in several forms, each said once.
// Every row below is one handler: its shape (which forms it has), its
// label, the primary opcodes and the SPECIAL functions that run it, what it
// writes, whether its delay-slot form is fused with the backward BEQ and
// BNE, and its body. The loop (cpu_loop.inc) lays out each form of each
// row and fills its form tables from these rows, the dispatch tables
// (cpu_op_tables.inc) take their entries from them, and the decoder
// (cpu_decode.cpp) takes from them what each word writes; nothing else
// names these opcodes.
//
// The forms, in the order a handler lays them out:
//   PLAIN    any word: the operands from the registers, then on by NEXT.
//   FS FT    rs (FS) or rt (FT) as the word before left it in the loop's
//            forwarding register (ZvHandlerSet::fwd); its entry names that
//            register in its sa field.
//   FS_NS FT_NS
//            the same for a word that never runs in a delay slot.
//   NS       a word that never runs in a delay slot (ZvHandlers::straight):
//            on without testing for one.
//   TK       the delay slot of a taken fold-form branch, run from the
//            branch's entry, then straight on to the target's entry; the
//            slot must neither fault nor reach memory, so loads and stores
//            have none. Its fused forms (FUSED rows) are one handler with
//            each branch of ZV_NEAR_BRANCHES marked fused, backward and
//            backward within the idle-loop detector's span.
// The shapes, by the operands read up front: 0 none, S rs (VS), ST rs and
// rt (VS, VT); _MEM the loads and stores (no TK form).
#pragma once

#include <cstdint>
#include <initializer_list>

#include "board/mips_opcodes.h"

#define ZV_SHAPE_0(F, ...) F(PLAIN, 0, __VA_ARGS__) F(NS, 0, __VA_ARGS__) F(TK, 0, __VA_ARGS__)
#define ZV_SHAPE_S_MEM(F, ...) \
    F(PLAIN, S, __VA_ARGS__) F(FS, S, __VA_ARGS__) F(FS_NS, S, __VA_ARGS__) F(NS, S, __VA_ARGS__)
#define ZV_SHAPE_S(F, ...) ZV_SHAPE_S_MEM(F, __VA_ARGS__) F(TK, S, __VA_ARGS__)
#define ZV_SHAPE_ST_MEM(F, ...) \
    F(PLAIN, ST, __VA_ARGS__)   \
    F(FS, ST, __VA_ARGS__)      \
    F(FS_NS, ST, __VA_ARGS__) F(FT, ST, __VA_ARGS__) F(FT_NS, ST, __VA_ARGS__) F(NS, ST, __VA_ARGS__)
#define ZV_SHAPE_ST(F, ...) ZV_SHAPE_ST_MEM(F, __VA_ARGS__) F(TK, ST, __VA_ARGS__)

// What a row's handler writes: its destination (rt of a primary opcode, rd
// of a SPECIAL function) and nothing else, always (WRITES: a write to r0
// decodes to the no-op, and the value is left for the next word) or only
// at times (WRITES_IF: the no-op for r0 alone); a whole register loaded
// from memory (LOADS: a load into r0 decodes to the access alone, and the
// value is left for the next word); or something else (OTHER).
enum class ZvWrites : uint8_t { OTHER, WRITES, WRITES_IF, LOADS };

// X(shape, label, (primary opcodes), (SPECIAL functions), writes, fused, body)
// In the order the loop lays the handlers out; each group stands where its
// instructions do in cpu_ops.inc.
#define ZV_FORMS_IMMEDIATE(X)                                                                               \
    X(S, op_addiu, (kOpAddi, kOpAddiu), (), WRITES, FUSED, SETD(RT, sext32((uint32_t)VS + (uint32_t)SIMM))) \
    X(S, op_daddiu, (kOpDaddi, kOpDaddiu), (), WRITES, APART, SETD(RT, VS + SIMM))                          \
    X(S, op_slti, (kOpSlti), (), WRITES, APART, SETD(RT, (int64_t)VS < (int64_t)SIMM))                      \
    X(S, op_sltiu, (kOpSltiu), (), WRITES, APART, SETD(RT, VS < SIMM))                                      \
    X(S, op_andi, (kOpAndi), (), WRITES, APART, SETD(RT, VS& UIMM))                                         \
    X(S, op_ori, (kOpOri), (), WRITES, APART, SETD(RT, VS | UIMM))                                          \
    X(S, op_xori, (kOpXori), (), WRITES, APART, SETD(RT, VS ^ UIMM))                                        \
    X(0, op_lui, (kOpLui), (), WRITES, APART, SETD(RT, sext32((IW & 0xFFFF) << 16)))
#define ZV_FORMS_REGISTER(X)                                                                           \
    X(ST, sp_add, (), (kSpAdd, kSpAddu), WRITES, FUSED, SETD(RD, sext32((uint32_t)VS + (uint32_t)VT))) \
    X(ST, sp_sub, (), (kSpSub, kSpSubu), WRITES, APART, SETD(RD, sext32((uint32_t)VS - (uint32_t)VT))) \
    X(ST, sp_dadd, (), (kSpDadd, kSpDaddu), WRITES, APART, SETD(RD, VS + VT))                          \
    X(ST, sp_dsub, (), (kSpDsub, kSpDsubu), WRITES, APART, SETD(RD, VS - VT))                          \
    X(ST, sp_and, (), (kSpAnd), WRITES, APART, SETD(RD, VS& VT))                                       \
    X(ST, sp_or, (), (kSpOr), WRITES, FUSED, SETD(RD, VS | VT))                                        \
    X(ST, sp_xor, (), (kSpXor), WRITES, APART, SETD(RD, VS ^ VT))                                      \
    X(ST, sp_nor, (), (kSpNor), WRITES, APART, SETD(RD, ~(VS | VT)))                                   \
    X(ST, sp_slt, (), (kSpSlt), WRITES, APART, SETD(RD, (int64_t)VS < (int64_t)VT))                    \
    X(ST, sp_sltu, (), (kSpSltu), WRITES, APART, SETD(RD, VS < VT))                                    \
    X(0, sp_movz, (), (kSpMovz), WRITES_IF, APART, if (R[RT] == 0) SETD(RD, R[RS]))                    \
    X(0, sp_movn, (), (kSpMovn), WRITES_IF, APART, if (R[RT] != 0) SETD(RD, R[RS]))
#define ZV_FORMS_SHIFT(X)                                                                              \
    X(0, sp_sll, (), (kSpSll), WRITES, FUSED, SETD(RD, sext32((uint32_t)R[RT] << SA)))                 \
    X(0, sp_srl, (), (kSpSrl), WRITES, APART, SETD(RD, sext32((uint32_t)R[RT] >> SA)))                 \
    X(0, sp_sra, (), (kSpSra), WRITES, APART, SETD(RD, sext32((uint32_t)((int32_t)R[RT] >> SA))))      \
    X(0, sp_sllv, (), (kSpSllv), WRITES, APART, SETD(RD, sext32((uint32_t)R[RT] << (R[RS] & 31))))     \
    X(0, sp_srlv, (), (kSpSrlv), WRITES, APART, SETD(RD, sext32((uint32_t)R[RT] >> (R[RS] & 31))))     \
    X(0, sp_srav, (), (kSpSrav), WRITES, APART,                                                        \
      SETD(RD, sext32((uint32_t)((int32_t)R[RT] >> (R[RS] & 31)))))                                    \
    X(0, sp_dsll, (), (kSpDsll), WRITES, APART, SETD(RD, R[RT] << SA))                                 \
    X(0, sp_dsrl, (), (kSpDsrl), WRITES, APART, SETD(RD, R[RT] >> SA))                                 \
    X(0, sp_dsra, (), (kSpDsra), WRITES, APART, SETD(RD, (uint64_t)((int64_t)R[RT] >> SA)))            \
    X(0, sp_dsll32, (), (kSpDsll32), WRITES, APART, SETD(RD, R[RT] << (SA + 32)))                      \
    X(0, sp_dsrl32, (), (kSpDsrl32), WRITES, APART, SETD(RD, R[RT] >> (SA + 32)))                      \
    X(0, sp_dsra32, (), (kSpDsra32), WRITES, APART, SETD(RD, (uint64_t)((int64_t)R[RT] >> (SA + 32)))) \
    X(0, sp_dsllv, (), (kSpDsllv), WRITES, APART, SETD(RD, R[RT] << (R[RS] & 63)))                     \
    X(0, sp_dsrlv, (), (kSpDsrlv), WRITES, APART, SETD(RD, R[RT] >> (R[RS] & 63)))                     \
    X(0, sp_dsrav, (), (kSpDsrav), WRITES, APART, SETD(RD, (uint64_t)((int64_t)R[RT] >> (R[RS] & 63))))
#define ZV_FORMS_MULTIPLY(X)                                                                               \
    X(0, sp_mult, (), (kSpMult), OTHER, APART,                                                             \
      int64_t p = (int64_t)(int32_t)R[RS] * (int64_t)(int32_t)R[RT];                                       \
      cpu.lo = sext32((uint32_t)p); cpu.hi = sext32((uint32_t)((uint64_t)p >> 32)))                        \
    X(0, sp_multu, (), (kSpMultu), OTHER, APART, uint64_t p = (uint64_t)(uint32_t)R[RS] * (uint32_t)R[RT]; \
      cpu.lo = sext32((uint32_t)p); cpu.hi = sext32((uint32_t)(p >> 32)))                                  \
    X(0, sp_dmult, (), (kSpDmult), OTHER, APART, __int128 p = (__int128)(int64_t)R[RS] * (int64_t)R[RT];   \
      cpu.lo = (uint64_t)p; cpu.hi = (uint64_t)((unsigned __int128)p >> 64))                               \
    X(0, sp_dmultu, (), (kSpDmultu), OTHER, APART, unsigned __int128 p = (unsigned __int128)R[RS] * R[RT]; \
      cpu.lo = (uint64_t)p; cpu.hi = (uint64_t)(p >> 64))
#define ZV_FORMS_HILO(X)                                          \
    X(0, sp_mfhi, (), (kSpMfhi), WRITES, APART, SETD(RD, cpu.hi)) \
    X(0, sp_mflo, (), (kSpMflo), WRITES, APART, SETD(RD, cpu.lo)) \
    X(0, sp_mthi, (), (kSpMthi), OTHER, APART, cpu.hi = R[RS])    \
    X(0, sp_mtlo, (), (kSpMtlo), OTHER, APART, cpu.lo = R[RS])
#define ZV_FORMS_NOP(X) X(0, op_nop, (kOpCache), (kSpSync), OTHER, APART, (void)0)
#define ZV_FORMS_MEMORY(X)                                                                                  \
    X(S_MEM, op_lb, (kOpLb), (), LOADS, APART, SETD(RT, (uint64_t)(int64_t)(int8_t)LOAD(uint8_t, VEA())))   \
    X(S_MEM, op_lbu, (kOpLbu), (), LOADS, APART, SETD(RT, LOAD(uint8_t, VEA())))                            \
    X(S_MEM, op_lh, (kOpLh), (), LOADS, APART, SETD(RT, (uint64_t)(int64_t)(int16_t)LOAD(uint16_t, VEA()))) \
    X(S_MEM, op_lhu, (kOpLhu), (), LOADS, APART, SETD(RT, LOAD(uint16_t, VEA())))                           \
    X(S_MEM, op_lw, (kOpLw), (), LOADS, APART, SETD(RT, sext32(LOAD(uint32_t, VEA()))))                     \
    X(S_MEM, op_lwu, (kOpLwu), (), LOADS, APART, SETD(RT, LOAD(uint32_t, VEA())))                           \
    X(S_MEM, op_ld, (kOpLd), (), LOADS, APART, SETD(RT, LOAD64(VEA())))                                     \
    X(ST_MEM, op_sb, (kOpSb), (), OTHER, APART, STORE(uint8_t, VEA(), (uint8_t)VT))                         \
    X(ST_MEM, op_sh, (kOpSh), (), OTHER, APART, STORE(uint16_t, VEA(), (uint16_t)VT))                       \
    X(ST_MEM, op_sw, (kOpSw), (), OTHER, APART, STORE(uint32_t, VEA(), (uint32_t)VT))                       \
    X(ST_MEM, op_sd, (kOpSd), (), OTHER, APART, STORE64(VEA(), VT))
#define ZV_FORMS(X)       \
    ZV_FORMS_IMMEDIATE(X) \
    ZV_FORMS_REGISTER(X)  \
    ZV_FORMS_SHIFT(X)     \
    ZV_FORMS_MULTIPLY(X)  \
    ZV_FORMS_HILO(X)      \
    ZV_FORMS_NOP(X)       \
    ZV_FORMS_MEMORY(X)

// The branches that have close forms (their delay slot and target on
// their own page, ZvHandlerSet::near and fold), and whose handlers these
// rows make too: X(name, primary opcode, likely, fused, condition, ...).
// Fused: the index of its fused forms in ZvHandlers::fused (F0, F1), or
// APART. The condition is one of the ZV_IF_ macros, on rs and rt.
#define ZV_IF_EQ(s, t) s == t
#define ZV_IF_NE(s, t) s != t
#define ZV_IF_LEZ(s, t) (int64_t) s <= 0
#define ZV_IF_GTZ(s, t) (int64_t) s > 0
#define ZV_NEAR_BRANCHES(X, ...)                            \
    X(beq, kOpBeq, false, F0, ZV_IF_EQ, __VA_ARGS__)        \
    X(bne, kOpBne, false, F1, ZV_IF_NE, __VA_ARGS__)        \
    X(blez, kOpBlez, false, APART, ZV_IF_LEZ, __VA_ARGS__)  \
    X(bgtz, kOpBgtz, false, APART, ZV_IF_GTZ, __VA_ARGS__)  \
    X(beql, kOpBeql, true, APART, ZV_IF_EQ, __VA_ARGS__)    \
    X(bnel, kOpBnel, true, APART, ZV_IF_NE, __VA_ARGS__)    \
    X(blezl, kOpBlezl, true, APART, ZV_IF_LEZ, __VA_ARGS__) \
    X(bgtzl, kOpBgtzl, true, APART, ZV_IF_GTZ, __VA_ARGS__)

#define ZV_UNPAREN(...) __VA_ARGS__

// What the rows say of each opcode, for the decoder and the checks below.
struct ZvFormInfo {
    ZvWrites op[64] = {};       // by primary opcode
    ZvWrites special[64] = {};  // by SPECIAL function
    bool op_row[64] = {};       // the opcode has a row
    bool special_row[64] = {};
    int8_t fused[64] = {};  // by primary opcode: index in ZvHandlers::fused + 1, or 0
};
constexpr ZvFormInfo zv_form_info() {
    using namespace mips;
    ZvFormInfo t;
#define ZV_INFO_ROW(shape_, label_, ops_, fns_, writes_, fused_, ...)     \
    for (uint32_t c : std::initializer_list<uint32_t>{ZV_UNPAREN ops_}) { \
        t.op[c] = ZvWrites::writes_;                                      \
        t.op_row[c] = true;                                               \
    }                                                                     \
    for (uint32_t c : std::initializer_list<uint32_t>{ZV_UNPAREN fns_}) { \
        t.special[c] = ZvWrites::writes_;                                 \
        t.special_row[c] = true;                                          \
    }
    ZV_FORMS(ZV_INFO_ROW)
#undef ZV_INFO_ROW
#define ZV_FUSED_INDEX_F0 1
#define ZV_FUSED_INDEX_F1 2
#define ZV_FUSED_INDEX_APART 0
#define ZV_INFO_NEAR(name_, code_, likely_, fused_, ...) t.fused[code_] = ZV_FUSED_INDEX_##fused_;
    ZV_NEAR_BRANCHES(ZV_INFO_NEAR, )
#undef ZV_INFO_NEAR
    return t;
}
inline constexpr ZvFormInfo kZvForms = zv_form_info();
