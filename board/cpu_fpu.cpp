// Coprocessor 1: moves, control registers, FPU loads and stores, and the
// arithmetic formats S, D, W and L. Every COP1 form not listed here is
// ignored (never a reserved instruction); no FPU exception is ever raised and
// the flag and cause bits of FCSR change only through CTC1.
//
// Dispatch: the rs field picks a handler from kCop1; the arithmetic formats
// pick one more by the function field from their own 64-entry table. The
// tables are filled at compile time from the lists below, which may not name
// an entry twice; unnamed entries are the no-op.
#include "board/cpu_fpu.h"

#include <array>
#include <bit>
#include <initializer_list>

#include "board/cpu_fpu_math.h"
#include "board/cpu_fpu_regs.h"
#include "board/cpu_mem.h"
#include "board/mips_opcodes.h"

namespace {

constexpr uint32_t kFcsrWritable = 0x183FFFF;
constexpr uint32_t kFcsrCond = 1u << 23;
constexpr uint32_t kFirValue = 0xA00;  // control register 0

inline int ft_of(uint32_t w) {
    return (w >> 16) & 31;
}
inline int fs_of(uint32_t w) {
    return (w >> 11) & 31;
}
inline int fd_of(uint32_t w) {
    return (w >> 6) & 31;
}
inline int rt_of(uint32_t w) {
    return (w >> 16) & 31;
}

using Handler = void (*)(ZvCpu&, uint32_t);

void ignored(ZvCpu&, uint32_t) {}

struct Entry {
    unsigned index;
    Handler handler;
};

// A dispatch table and which of its entries were listed (the rest are the
// no-op). Listing tracked apart from the pointers keeps the checks constant
// expressions under every build option.
template <size_t N>
struct Table {
    std::array<Handler, N> fn{};
    std::array<bool, N> listed{};

    constexpr void add(Entry e) {
        if (e.index >= N || listed[e.index]) throw "FPU dispatch entry out of range or listed twice";
        fn[e.index] = e.handler;
        listed[e.index] = true;
    }
};

template <size_t N>
constexpr Table<N> make_table(std::initializer_list<Entry> entries) {
    Table<N> t;
    for (size_t i = 0; i < N; ++i) t.fn[i] = ignored;
    for (const Entry& e : entries) t.add(e);
    return t;
}

// ---- formats ----

// Single: the 32-bit view, arithmetic in single precision.
struct FmtS {
    using Bits = uint32_t;
    static constexpr Bits kSign = 0x80000000u;
    static Bits get(const ZvCpu& c, int n) { return fpu_get_w(c, n); }
    static void put(ZvCpu& c, int n, Bits v) { fpu_set_w(c, n, v); }
    static uint64_t widen(Bits v) { return fpu_cvt_d_s(v); }
    static Bits add(Bits a, Bits b) { return fpu_add_s(a, b); }
    static Bits sub(Bits a, Bits b) { return fpu_sub_s(a, b); }
    static Bits mul(Bits a, Bits b) { return fpu_mul_s(a, b); }
    static Bits div(Bits a, Bits b) { return fpu_div_s(a, b); }
    static Bits sqrt(Bits a) { return fpu_sqrt_s(a); }
};

// Double: the 64-bit view, arithmetic in double precision.
struct FmtD {
    using Bits = uint64_t;
    static constexpr Bits kSign = 0x8000000000000000ull;
    static Bits get(const ZvCpu& c, int n) { return fpu_get_d(c, n); }
    static void put(ZvCpu& c, int n, Bits v) { fpu_set_d(c, n, v); }
    static uint64_t widen(Bits v) { return v; }
    static Bits add(Bits a, Bits b) { return fpu_add_d(a, b); }
    static Bits sub(Bits a, Bits b) { return fpu_sub_d(a, b); }
    static Bits mul(Bits a, Bits b) { return fpu_mul_d(a, b); }
    static Bits div(Bits a, Bits b) { return fpu_div_d(a, b); }
    static Bits sqrt(Bits a) { return fpu_sqrt_d(a); }
};

// ---- S and D handlers ----

template <class F, typename F::Bits (*op)(typename F::Bits, typename F::Bits)>
void binary(ZvCpu& c, uint32_t w) {
    F::put(c, fd_of(w), op(F::get(c, fs_of(w)), F::get(c, ft_of(w))));
}

template <class F>
void sqrt_op(ZvCpu& c, uint32_t w) {
    F::put(c, fd_of(w), F::sqrt(F::get(c, fs_of(w))));
}

template <class F>
void abs_op(ZvCpu& c, uint32_t w) {
    F::put(c, fd_of(w), F::get(c, fs_of(w)) & ~F::kSign);
}

template <class F>
void mov_op(ZvCpu& c, uint32_t w) {
    F::put(c, fd_of(w), F::get(c, fs_of(w)));
}

template <class F>
void neg_op(ZvCpu& c, uint32_t w) {
    F::put(c, fd_of(w), F::get(c, fs_of(w)) ^ F::kSign);
}

// Rounding: a fixed mode, or kFromFcsr for CVT.W / CVT.L.
constexpr unsigned kFromFcsr = 4;

inline unsigned rounding(const ZvCpu& c, unsigned mode) {
    return mode == kFromFcsr ? (c.fcsr & 3) : mode;
}

template <class F, unsigned mode>
void to_long(ZvCpu& c, uint32_t w) {
    fpu_set_d(c, fd_of(w), fpu_to_l(F::widen(F::get(c, fs_of(w))), rounding(c, mode)));
}

template <class F, unsigned mode>
void to_word(ZvCpu& c, uint32_t w) {
    fpu_set_w(c, fd_of(w), fpu_to_w(F::widen(F::get(c, fs_of(w))), rounding(c, mode)));
}

void cvt_s_d(ZvCpu& c, uint32_t w) {
    fpu_set_w(c, fd_of(w), fpu_cvt_s_d(fpu_get_d(c, fs_of(w))));
}
void cvt_d_s(ZvCpu& c, uint32_t w) {
    fpu_set_d(c, fd_of(w), fpu_cvt_d_s(fpu_get_w(c, fs_of(w))));
}
void cvt_s_w(ZvCpu& c, uint32_t w) {
    fpu_set_w(c, fd_of(w), fpu_cvt_s_w(fpu_get_w(c, fs_of(w))));
}
void cvt_d_w(ZvCpu& c, uint32_t w) {
    fpu_set_d(c, fd_of(w), fpu_cvt_d_w(fpu_get_w(c, fs_of(w))));
}
void cvt_s_l(ZvCpu& c, uint32_t w) {
    fpu_set_w(c, fd_of(w), fpu_cvt_s_l(fpu_get_d(c, fs_of(w))));
}
void cvt_d_l(ZvCpu& c, uint32_t w) {
    fpu_set_d(c, fd_of(w), fpu_cvt_d_l(fpu_get_d(c, fs_of(w))));
}

// C.cond: function kFpuCmp + cond; only the condition bit changes.
template <class F>
void compare(ZvCpu& c, uint32_t w) {
    bool cond = fpu_compare(F::widen(F::get(c, fs_of(w))), F::widen(F::get(c, ft_of(w))), w & 7);
    c.fcsr = cond ? (c.fcsr | kFcsrCond) : (c.fcsr & ~kFcsrCond);
}

// The table of S or D: the shared entries, the format's own CVT.S or CVT.D,
// and the sixteen compares.
template <class F>
constexpr Table<64> arith_table(Entry cvt) {
    using namespace mips;
    Table<64> t = make_table<64>({
        {kFpuAdd, binary<F, F::add>},
        {kFpuSub, binary<F, F::sub>},
        {kFpuMul, binary<F, F::mul>},
        {kFpuDiv, binary<F, F::div>},
        {kFpuSqrt, sqrt_op<F>},
        {kFpuAbs, abs_op<F>},
        {kFpuMov, mov_op<F>},
        {kFpuNeg, neg_op<F>},
        {kFpuRoundL, to_long<F, kFpuRoundNearest>},
        {kFpuTruncL, to_long<F, kFpuRoundZero>},
        {kFpuCeilL, to_long<F, kFpuRoundUp>},
        {kFpuFloorL, to_long<F, kFpuRoundDown>},
        {kFpuRoundW, to_word<F, kFpuRoundNearest>},
        {kFpuTruncW, to_word<F, kFpuRoundZero>},
        {kFpuCeilW, to_word<F, kFpuRoundUp>},
        {kFpuFloorW, to_word<F, kFpuRoundDown>},
        cvt,
        {kFpuCvtW, to_word<F, kFromFcsr>},
        {kFpuCvtL, to_long<F, kFromFcsr>},
    });
    for (unsigned f = kFpuCmp; f < 64; ++f) t.add({f, compare<F>});
    return t;
}

constexpr Table<64> kFmtS = arith_table<FmtS>({mips::kFpuCvtD, cvt_d_s});
constexpr Table<64> kFmtD = arith_table<FmtD>({mips::kFpuCvtS, cvt_s_d});
constexpr Table<64> kFmtW = make_table<64>({{mips::kFpuCvtS, cvt_s_w}, {mips::kFpuCvtD, cvt_d_w}});
constexpr Table<64> kFmtL = make_table<64>({{mips::kFpuCvtS, cvt_s_l}, {mips::kFpuCvtD, cvt_d_l}});

static_assert(!kFmtS.listed[mips::kFpuCvtS] && !kFmtD.listed[mips::kFpuCvtD]);  // CVT.S.S, CVT.D.D
static_assert(!kFmtS.listed[17] && !kFmtS.listed[21] && !kFmtS.listed[22]);     // MOVCF, RECIP, RSQRT

template <const Table<64>& table>
void arith(ZvCpu& c, uint32_t w) {
    table.fn[w & 63](c, w);
}

// ---- moves and control registers ----

inline void set_gpr(ZvCpu& c, int rt, uint64_t v) {
    if (rt != 0) c.gpr[rt] = v;
}

void mfc1(ZvCpu& c, uint32_t w) {
    set_gpr(c, rt_of(w), sext32(fpu_get_w(c, fs_of(w))));
}
void dmfc1(ZvCpu& c, uint32_t w) {
    set_gpr(c, rt_of(w), fpu_get_d(c, fs_of(w)));
}
void mtc1(ZvCpu& c, uint32_t w) {
    fpu_set_w(c, fs_of(w), (uint32_t)c.gpr[rt_of(w)]);
}
void dmtc1(ZvCpu& c, uint32_t w) {
    fpu_set_d(c, fs_of(w), c.gpr[rt_of(w)]);
}

void cfc1(ZvCpu& c, uint32_t w) {
    uint32_t v = 0;
    if (fs_of(w) == 31)
        v = c.fcsr;
    else if (fs_of(w) == 0)
        v = kFirValue;
    set_gpr(c, rt_of(w), sext32(v));
}

void ctc1(ZvCpu& c, uint32_t w) {
    if (fs_of(w) == 31) c.fcsr = (uint32_t)c.gpr[rt_of(w)] & kFcsrWritable;
}

// BC1 is run by the loop; should a word reach here it is ignored.
constexpr Table<32> kCop1 = make_table<32>({
    {mips::kCop1Mfc1, mfc1},
    {mips::kCop1Dmfc1, dmfc1},
    {mips::kCop1Cfc1, cfc1},
    {mips::kCop1Mtc1, mtc1},
    {mips::kCop1Dmtc1, dmtc1},
    {mips::kCop1Ctc1, ctc1},
    {mips::kCop1FmtS, arith<kFmtS>},
    {mips::kCop1FmtD, arith<kFmtD>},
    {mips::kCop1FmtW, arith<kFmtW>},
    {mips::kCop1FmtL, arith<kFmtL>},
});

}  // namespace

bool zv_fpu_cop1(ZvCpu& cpu, uint32_t word) {
    kCop1.fn[(word >> 21) & 31](cpu, word);
    return true;
}

bool zv_fpu_cond(const ZvCpu& cpu) {
    return (cpu.fcsr & kFcsrCond) != 0;
}

bool zv_fpu_lwc1(ZvCpu& cpu, int ft, uint32_t va) {
    fpu_set_w(cpu, ft, zv_read<uint32_t>(va));
    return true;
}

bool zv_fpu_swc1(ZvCpu& cpu, int ft, uint32_t va) {
    zv_write<uint32_t>(va, fpu_get_w(cpu, ft));
    return true;
}

bool zv_fpu_ldc1(ZvCpu& cpu, int ft, uint32_t va) {
    fpu_set_d(cpu, ft, zv_read64(va));
    return true;
}

bool zv_fpu_sdc1(ZvCpu& cpu, int ft, uint32_t va) {
    zv_write64(va, fpu_get_d(cpu, ft));
    return true;
}

void set_fw(ZvCpu& cpu, int reg, uint32_t bits) {
    fpu_set_w(cpu, reg, bits);
}

void set_fs(ZvCpu& cpu, int reg, float value) {
    fpu_set_w(cpu, reg, std::bit_cast<uint32_t>(value));
}
