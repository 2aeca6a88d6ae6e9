// The DSP's decoded form and its dispatch. Every program-memory address has
// an entry (DcsOp) naming a handler and the fields it needs; the run loop
// jumps to the handler through a label table (one indirect jump per
// instruction). The forms that run often have their own handlers; the rest
// run through exec_word, the plain decoder of one word. An entry carries the
// word it was made from and is decoded again at the fetch that finds the
// word changed.
#include <cstring>

#include "sound/dcs_inline.h"
#include "sound/dcs_units.h"

namespace {

int32_t sext14(uint32_t v) {
    return int32_t(v << 18) >> 18;
}

// The handlers, in the order of the run loop's label table: the forms
// without a computation, then each form with one, 32 times over (ALU
// functions 0-15, MAC functions 0-15), so that the function is part of the
// handler and decided when the word is decoded.
#define DCS_KINDS(X) X(Decode) X(Word) X(Nop) X(LoadData) X(LoadCntr) X(Jump) X(Call) X(Do)
#define DCS_COMPUTE_FORMS(Y) \
    Y(Comp)                  \
    Y(CompAlways)            \
    Y(CompMove)              \
    Y(CompPmRead) Y(CompPmWrite) Y(CompDmRead1) Y(CompDmWrite1) Y(CompDmRead2) Y(CompDmWrite2) Y(Dual)
// clang-format off
#define DCS_FUNCTIONS(X, form)                                                                    \
    X(form, 0) X(form, 1) X(form, 2) X(form, 3) X(form, 4) X(form, 5) X(form, 6) X(form, 7)       \
    X(form, 8) X(form, 9) X(form, 10) X(form, 11) X(form, 12) X(form, 13) X(form, 14) X(form, 15) \
    X(form, 16) X(form, 17) X(form, 18) X(form, 19) X(form, 20) X(form, 21) X(form, 22)           \
    X(form, 23) X(form, 24) X(form, 25) X(form, 26) X(form, 27) X(form, 28) X(form, 29)           \
    X(form, 30) X(form, 31)
// The immediate shifts, one handler per shifter function (0-11).
#define DCS_SHIFTS(X)                                                                          \
    X(ShiftImm, 0) X(ShiftImm, 1) X(ShiftImm, 2) X(ShiftImm, 3) X(ShiftImm, 4) X(ShiftImm, 5) \
    X(ShiftImm, 6) X(ShiftImm, 7) X(ShiftImm, 8) X(ShiftImm, 9) X(ShiftImm, 10) X(ShiftImm, 11)
// clang-format on
enum DcsKind : uint16_t {
#define X(name) k##name,
#define XF(form, n) k##form##_##n,
#define Y(form) DCS_FUNCTIONS(XF, form)
    DCS_KINDS(X) DCS_SHIFTS(XF) DCS_COMPUTE_FORMS(Y)
#undef X
#undef XF
#undef Y
        kKinds
};
static_assert(kKinds <= 65536);

// Operand slots: the bank read as 16-bit words, 16-18 being MR0-MR2 (the
// bank's 64-bit MR is little-endian, as the whole state block is).
constexpr uint8_t kAluX[8] = {kAX0, kAX1, kAR, 16, 17, 18, kSR0, kSR1};
constexpr uint8_t kAluY[4] = {kAY0, kAY1, kAF, kAY0};
constexpr uint8_t kMacX[8] = {kMX0, kMX1, kAR, 16, 17, 18, kSR0, kSR1};
constexpr uint8_t kMacY[4] = {kMY0, kMY1, kMF, kMY0};

DCS_HOT uint32_t slot(const DcsBank& b, uint32_t k) {
    uint16_t v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(&b) + 2 * k, 2);
    return v;
}

// A group-0 register as the handlers name it: the bank slot it reads (16-18
// are MR0-MR2); as a destination, the slot of the registers a write just
// stores, else 0x80 with the register code (SE, MR0-MR2).
uint8_t read_slot(uint32_t code) {
    return uint8_t(dcs_detail::kG0[code & 15]);
}
uint8_t write_slot(uint32_t code) {
    const int k = dcs_detail::kG0[code & 15];
    return k < 16 && k != kSE ? uint8_t(k) : uint8_t(0x80 | (code & 15));
}

// The computation fields of a word (bit 17: ALU, else MAC). The operands
// are byte offsets: `bank` that of the register bank, `zero` that of a
// constant 0.
void decode_compute(DcsOp& e, DcsKind form, uint32_t op, bool z, uint32_t bank, uint32_t zero) {
    const uint32_t f = (op >> 13) & 15, xop = (op >> 8) & 7, yop = (op >> 11) & 3;
    const bool alu = op & 0x20000;
    e.fn = uint8_t(alu ? f : 16 + f);
    e.kind = uint16_t(form + e.fn);
    e.z = z;
    e.x = uint16_t(bank + 2 * (alu ? kAluX[xop] : kMacX[xop]));
    e.y = uint16_t(yop == 3 ? zero : bank + 2 * (alu ? kAluY[yop] : kMacY[yop]));
}

}  // namespace

Dcs::Dcs() : ops_(new DcsOp[16384]) {
    for (uint32_t pc = 0; pc < 16384; pc++) {
        DcsOp& e = ops_[pc];
        e = DcsOp{};
        e.src = offset_of(pc < 0x400                     ? &state.pram[pc]
                          : (pc >= 0x800 && pc < 0x2000) ? &state.eram[pc & 0x7FF]
                                                         : &zero_);
    }
    forget_decoded(ops_profile_);
    power_on();
}

// Every entry decodes again at its next fetch, in the run loop of `profile`:
// it names that loop's decoding handler (the word it holds may turn up in
// program memory later, as a replaced state block may hold any value).
void Dcs::forget_decoded(bool profile) {
    if (!labels_[profile]) {  // the loop tells its handlers' addresses and returns
        labels_only_ = true;
        if (profile)
            run_decoded<true>(0);
        else
            run_decoded<false>(0);
        labels_only_ = false;
    }
    for (uint32_t pc = 0; pc < 16384; pc++) {
        DcsOp& e = ops_[pc];
        e.word = ~word_at(e.src);
        e.kind = kDecode;
        e.label = labels_[profile][kDecode];
    }
}

// Builds the entry of one address from the word there now.
void Dcs::decode_at(uint32_t pc) {
    DcsOp& e = ops_[pc];
    const uint32_t op = word_at(e.src);
    const uint32_t src = e.src;
    const uint32_t bank = offset_of(&state.bank), zero = offset_of(&zero_);
    e = DcsOp{};
    e.src = src;
    e.word = op;
    e.kind = kWord;
    e.cond = uint8_t(op & 15);
    const bool z = (op >> 18) & 1;
    const uint32_t top = op >> 16;
    if (top == 0x00 || top == 0x01 || top == 0x08) {
        e.kind = kNop;
    } else if (top >= 0x20 && top <= 0x27) {
        decode_compute(e, e.cond == 15 ? kCompAlways_0 : kComp_0, op, z, bank, zero);
    } else if (top >= 0x28 && top <= 0x2F) {
        decode_compute(e, kCompMove_0, op, z, bank, zero);
        e.a = read_slot(op);
        e.b = write_slot(op >> 4);
    } else if (top >= 0x50 && top <= 0x7F) {
        static constexpr DcsKind kForms[6] = {kCompPmRead_0,   kCompPmWrite_0, kCompDmRead1_0,
                                              kCompDmWrite1_0, kCompDmRead2_0, kCompDmWrite2_0};
        decode_compute(e, kForms[(top - 0x50) >> 3], op, z, bank, zero);
        e.b = (top & 8) ? read_slot(op >> 4) : write_slot(op >> 4);  // bit 19: a write
        if (top >= 0x60) {  // data memory: cond and fn hold the I and M registers
            const uint32_t dag = (top & 0x10) ? 4 : 0;
            e.cond = uint8_t(dag + ((op >> 2) & 3));
            e.fn = uint8_t(dag + (op & 3));
        }
    } else if (top >= 0xC0) {
        decode_compute(e, kDual_0, op, false, bank, zero);
        // The handler has the function in it and no condition: cond, fn, z
        // and imm hold the I and M registers of the two reads.
        e.cond = uint8_t((op >> 2) & 3);
        e.fn = uint8_t(op & 3);
        e.z = uint8_t(4 + ((op >> 6) & 3));
        e.imm = uint16_t(4 + ((op >> 4) & 3));
        static constexpr uint8_t kX[4] = {kAX0, kAX1, kMX0, kMX1};
        static constexpr uint8_t kY[4] = {kAY0, kAY1, kMY0, kMY1};
        e.a = kX[(op >> 18) & 3];
        e.b = kY[(op >> 20) & 3];
    } else if (top >= 0x3C && top <= 0x3F && (op & 15) == 5) {  // CNTR: group 3 in bits 18-19
        e.kind = kLoadCntr;
        e.imm = uint16_t((op >> 4) & 0x3FFF);
    } else if (top >= 0x40 && top <= 0x4F) {
        e.kind = kLoadData;
        e.a = write_slot(op);
        e.imm = uint16_t(op >> 4);
    } else if (top >= 0x18 && top <= 0x1F) {
        e.kind = top <= 0x1B ? kJump : kCall;
        e.imm = uint16_t((op >> 4) & 0x3FFF);
    } else if (top >= 0x14 && top <= 0x17) {
        e.kind = kDo;
    } else if (top == 0x0F && ((op >> 11) & 15) < 12) {
        const uint32_t xop = (op >> 8) & 7;
        e.fn = uint8_t((op >> 11) & 15);
        e.kind = uint16_t(kShiftImm_0 + e.fn);
        e.x = uint16_t(bank + 2 * (xop <= 1 ? uint8_t(kSI) : kAluX[xop]));
        e.imm = uint16_t(int16_t(int8_t(op & 0xFF)));
    }
}

#ifdef DCS_LEAN_INLINE
// The computation of a decoded word with function n (ALU 0-15, MAC 16-31).
void Dcs::compute_any(uint32_t n, const DcsOp& e, bool z) {
    const uint32_t x = operand(e.x), y = operand(e.y);
    if (n < 16)
        alu_core(n, x, y, z);
    else
        mac_core(n - 16, x, y, z);
}
#endif

// Executes one word by its top byte: the forms without a handler of their
// own. `pc` is the word's address; PC already points past it.
void Dcs::exec_word(uint32_t op, uint32_t pc) {
    DcsState& s = state;
    const bool z = (op >> 18) & 1;
    const uint32_t dreg = (op >> 4) & 15;

    switch (op >> 16) {
        case 0x00:
        case 0x01:
        case 0x08:  // no operation
            break;

        case 0x02:
            if (op & 0x8000) {
                s.idle = 1;
            } else if (cond(op & 15)) {
                uint32_t* flags[4] = {&s.flag_out, &s.fl0, &s.fl1, &s.fl2};
                for (int k = 0; k < 4; k++) {
                    if (op & (0x20u << (2 * k))) *flags[k] = 0;
                    if (op & (0x10u << (2 * k))) *flags[k] ^= 1;
                }
            }
            break;

        case 0x03:  // FLAG_IN reads 0: only the "if not FLAG_IN" form branches
            if (!(op & 2)) {
                if (op & 1) pc_push(s.pc);
                s.pc = ((op >> 4) & 0xFFF) | (((op >> 2) & 3) << 12);
            }
            break;

        case 0x04:
            if (op & 0x10) pc_pop();
            if (op & 0x08) loop_pop();
            if (op & 0x04) s.cntr = cnt_pop();
            if (op & 0x02) {
                if (op & 0x01)
                    stat_pop();
                else
                    stat_push();
            }
            break;

        case 0x05:  // saturate MR
            if (s.astat & 0x40) {
                uint64_t top = s.bank.mr & 0xFFFF000000000000ull;
                s.bank.mr = top | ((s.bank.mr >> 39) & 1 ? 0x0000FFFF80000000ull : 0x000000007FFFFFFFull);
            }
            break;

        case 0x06: {  // DIVS
            uint32_t x = alu_x(op >> 8), yop = (op >> 11) & 3;
            uint32_t y = yop == 0 ? s.bank.r[kAY0] : yop == 1 ? s.bank.r[kAY1] : yop == 2 ? s.bank.r[kAF] : 0;
            uint32_t aq = ((x ^ y) >> 15) & 1;
            s.astat = (s.astat & ~0x20u) | (aq << 5);
            uint32_t ay0 = s.bank.r[kAY0];
            s.bank.r[kAF] = uint16_t((y << 1) | (ay0 >> 15));
            s.bank.r[kAY0] = uint16_t((ay0 << 1) | aq);
            break;
        }

        case 0x07: {  // DIVQ
            uint32_t x = alu_x(op >> 8), af = s.bank.r[kAF];
            uint32_t r = ((s.astat & 0x20) ? af + x : af - x) & 0xFFFF;
            uint32_t aq = ((x ^ r) >> 15) & 1;
            s.astat = (s.astat & ~0x20u) | (aq << 5);
            uint32_t ay0 = s.bank.r[kAY0];
            s.bank.r[kAF] = uint16_t((r << 1) | (ay0 >> 15));
            s.bank.r[kAY0] = uint16_t((ay0 << 1) | (aq ^ 1));
            break;
        }

        case 0x09: {  // MODIFY
            int n = (op >> 2) & 7;
            post_modify(n, (n & 4) | (op & 3));
            break;
        }

        case 0x0A:  // RTS / RTI
            if (cond(op & 15)) {
                s.pc = pc_pop() & 0x3FFF;
                if (op & 0x10) stat_pop();
            }
            break;

        case 0x0B:  // JUMP / CALL (I4-I7)
            if ((op & 0x10) ? cond(op & 15) : jump_cond(op & 15)) {
                if (op & 0x10) pc_push(s.pc);
                s.pc = s.i[4 + ((op >> 6) & 3)] & 0x3FFF;
            }
            break;

        case 0x0C: {  // mode control
            static constexpr uint8_t kPairs[7][2] = {{5, 0},  {7, 1},  {9, 2}, {11, 3},
                                                     {13, 4}, {15, 5}, {3, 6}};
            uint32_t m = s.mstat;
            for (const auto& p : kPairs)
                if (op & (1u << p[0])) m = (m & ~(1u << p[1])) | (((op >> (p[0] - 1)) & 1) << p[1]);
            s.mstat = m;
            update_mstat();
            break;
        }

        case 0x0D:  // register move
            wreg((op >> 10) & 3, dreg, uint32_t(rreg((op >> 8) & 3, op & 15)));
            break;

        case 0x0E:
            if (cond(op & 15)) shift_op(op, int8_t(s.bank.r[kSE]));
            break;

        case 0x0F:
            if (((op >> 11) & 15) < 12) shift_op(op, int8_t(op & 0xFF));
            break;

        case 0x10: {
            uint32_t v = uint32_t(rreg0(op & 15));
            shift_op(op, int8_t(s.bank.r[kSE]));
            wreg0(dreg, v);
            break;
        }

        case 0x11 ... 0x13:  // shift with a memory transfer
            exec_transfer(op);
            break;

        case 0x14 ... 0x17:  // DO UNTIL
            loop_push(op & 0x3FFFF);
            pc_push(s.pc);
            break;

        case 0x18 ... 0x1B:  // JUMP
            if (jump_cond(op & 15)) {
                uint32_t t = (op >> 4) & 0x3FFF;
                s.pc = t;
                idle_jump(pc, t, op & 15);
            }
            break;

        case 0x1C ... 0x1F:  // CALL
            if (cond(op & 15)) {
                pc_push(s.pc);
                s.pc = (op >> 4) & 0x3FFF;
            }
            break;

        case 0x20 ... 0x27:
            if (cond(op & 15)) compute(op, z);
            break;

        case 0x28 ... 0x2F: {
            uint32_t v = uint32_t(rreg0(op & 15));
            compute(op, z);
            wreg0(dreg, v);
            break;
        }

        case 0x30 ... 0x3F: {
            // The register group sits in bits 18-19, as in the other load and
            // store forms (bits 20-21 are always set in this range).
            uint32_t g = (op >> 18) & 3, v = (op >> 4) & 0x3FFF;
            if (g == 0 || g == 3) v = uint32_t(sext14(v));
            wreg(g, op & 15, v);
            break;
        }

        case 0x40 ... 0x4F:
            wreg0(op & 15, (op >> 4) & 0xFFFF);
            break;

        case 0x50 ... 0x7F:  // computation with a memory transfer
            exec_transfer(op);
            break;

        case 0x80 ... 0x8F:  // data-memory read, immediate address
            wreg((op >> 18) & 3, op & 15, dm_read((op >> 4) & 0x3FFF));
            break;

        case 0x90 ... 0x9F:  // data-memory write, immediate address
            dm_write((op >> 4) & 0x3FFF, uint16_t(rreg((op >> 18) & 3, op & 15)));
            break;

        case 0xA0 ... 0xAF:  // immediate data through DAG1
            dwrite_dag1(op, uint16_t(op >> 4));
            break;

        case 0xB0 ... 0xBF:  // immediate data through DAG2
            dwrite_dag2(op, uint16_t(op >> 4));
            break;

        default: {  // 0xC0-0xFF: computation with dual read
            compute(op, false);
            uint16_t xv = dread_dag1(op);
            uint16_t yv = pread_dag2(op >> 4);
            static constexpr uint8_t kX[4] = {kAX0, kAX1, kMX0, kMX1};
            static constexpr uint8_t kY[4] = {kAY0, kAY1, kMY0, kMY1};
            s.bank.r[kX[(op >> 18) & 3]] = xv;
            s.bank.r[kY[(op >> 20) & 3]] = yv;
            break;
        }
    }
}

// A shift (0x11-0x13) or a computation (0x50-0x7F) with a transfer of dreg
// through a DAG: program memory through DAG2, or data memory through DAG1 or
// DAG2. A write, of the register as it was, comes before the operation; a
// read into the register after it.
void Dcs::exec_transfer(uint32_t op) {
    const uint32_t top = op >> 16, dreg = (op >> 4) & 15;
    const bool shift = top < 0x50;
    // 0: program memory; 1, 2: data memory through DAG1, DAG2.
    const uint32_t path = shift ? top - 0x11 : top < 0x60 ? 0 : 1 + ((top >> 4) & 1);
    const bool write = op & (shift ? 0x8000 : 0x80000);
    if (write) {
        const uint16_t v = uint16_t(rreg0(dreg));
        if (path == 0)
            pwrite_dag2(op, v);
        else if (path == 1)
            dwrite_dag1(op, v);
        else
            dwrite_dag2(op, v);
    }
    if (shift)
        shift_op(op, int8_t(state.bank.r[kSE]));
    else
        compute(op, (op >> 18) & 1);
    if (!write) wreg0(dreg, path == 0 ? pread_dag2(op) : path == 1 ? dread_dag1(op) : dread_dag2(op));
}

// Runs instructions from the counter up to `end`; stops early with the
// counter at `end` after IDLE or a wait-loop skip, and pulls `end` in when
// an instruction schedules the pump or the timer sooner. The profile count
// is a second instantiation, so the usual loop never tests for it.
template <bool kProfile>
void Dcs::run_decoded(uint64_t end) {
    static void* const kLabels[kKinds] = {
#define X(name) &&h_##name,
#define XF(form, n) &&h_##form##_##n,
#define Y(form) DCS_FUNCTIONS(XF, form)
        DCS_KINDS(X) DCS_SHIFTS(XF) DCS_COMPUTE_FORMS(Y)
#undef X
#undef XF
#undef Y
    };
    if (labels_only_) [[unlikely]] {
        labels_[kProfile] = kLabels;
        return;
    }
    DcsState& s = state;
    DcsOp* const ops = ops_.get();
    skip_ = false;
    // PC and the cycle counter live in registers while only the handlers
    // that can neither see nor move them run; the others get them through
    // the state block (OUT before, IN after). CUR_PC, which nothing reads
    // while the DSP runs, goes out with them. The address of the
    // instruction running is kept as its entry, one value fewer on the hot
    // path.
    uint32_t next = s.pc & 0x3FFF;  // what PC holds, as the next fetch takes it
    uint64_t cyc = s.cycles;
    DcsOp* e;
    // The top of the PC stack, where a loop that goes on continues; taken
    // again after every word that can push or pop.
    uint32_t top;
#define TOP() top = s.pc_stack[s.pc_sp > 0 ? s.pc_sp - 1 : 0]
    TOP();
#define PC() uint32_t(e - ops)
#define CYC() cyc
#define OUT()             \
    do {                  \
        s.pc = next;      \
        s.cur_pc = PC();  \
        s.cycles = CYC(); \
    } while (0)
#define IN()                  \
    do {                      \
        next = s.pc & 0x3FFF; \
        TOP();                \
    } while (0)

// A write to a register named by write_slot.
#define WREG(k, v)                       \
    do {                                 \
        const uint32_t k_ = (k);         \
        if (k_ < 0x80) [[likely]]        \
            s.bank.r[k_] = uint16_t(v);  \
        else                             \
            wreg0(k_ & 15, uint32_t(v)); \
    } while (0)

// Fetch and dispatch.
#define FETCH()                                        \
    do {                                               \
        const uint32_t pc = next;                      \
        if constexpr (kProfile) {                      \
            g_dcs_prof[pc]++;                          \
            g_dcs_dbg = this;                          \
        }                                              \
        e = &ops[pc];                                  \
        if (word_at(e->src) != e->word) [[unlikely]] { \
            decode_at(pc);                             \
            e->label = kLabels[e->kind];               \
        }                                              \
        if (pc != s.loop_end) [[likely]]               \
            next = (pc + 1) & 0x3FFF;                  \
        else if (loop_more())                          \
            next = top;                                \
        else {                                         \
            next = loop_exit();                        \
            TOP();                                     \
        }                                              \
        goto * e->label;                               \
    } while (0)
// After a word that can neither stop the DSP, nor move PC or the pump or
// the timer (a data-memory read only reads the timer's count).
#define NEXT() goto done
// A one-instruction loop: the fetch found this entry at the loop end with
// the loop going on and the loop's start here too, so the next fetch is of
// this entry again. For a handler that writes neither program memory, PC,
// the stacks nor the loop registers, that fetch would find nothing changed
// (the same word, PC still the loop end): `passes` runs this pass and those
// that follow while the loop goes on and the budget allows, making the
// fetch's loop test alone. A pass it leaves to the handler (a read outside
// the RAMs, or the loop's last pass) runs in the handler's own code, which
// follows. The profile count takes the general fetch, one count per pass.
#define LOOP1(passes)                                  \
    do {                                               \
        if (!kProfile && next == PC()) {               \
            DcsLoopStop stop_;                         \
            cyc = passes(*e, cyc, end, stop_);         \
            if (stop_ != DcsLoopStop::kPassNext) {     \
                next = loop_exit();                    \
                TOP();                                 \
            }                                          \
            if (cyc >= end) {                          \
                OUT();                                 \
                return;                                \
            }                                          \
            if (stop_ == DcsLoopStop::kEnded) FETCH(); \
        }                                              \
    } while (0)

    FETCH();

h_Decode:
    decode_at(PC());
    e->label = kLabels[e->kind];
    goto * e->label;
h_Word:
    OUT();
    exec_word(e->word, PC());
    IN();
    goto check;
h_Nop:
    NEXT();
// The forms with a computation: each body once, expanded for the 32
// functions (N).
#define H_Comp(N)                                    \
    if (cond(e->cond)) compute_decoded<N>(*e, e->z); \
    NEXT();
#define H_CompAlways(N)           \
    compute_decoded<N>(*e, e->z); \
    NEXT();
#define H_CompMove(N)                    \
    {                                    \
        uint32_t v = slot(s.bank, e->a); \
        compute_decoded<N>(*e, e->z);    \
        WREG(e->b, v);                   \
        NEXT();                          \
    }
#define H_CompPmRead(N)              \
    compute_decoded<N>(*e, e->z);    \
    WREG(e->b, pread_dag2(e->word)); \
    NEXT();
#define H_CompPmWrite(N)                                \
    pwrite_dag2(e->word, uint16_t(slot(s.bank, e->b))); \
    compute_decoded<N>(*e, e->z);                       \
    NEXT();
// A data-memory read may read the timer's count (the counter goes out); a
// write outside the RAMs may reach the timer's registers or reboot the DSP
// ("events"). The entry holds the I register in `cond`, M in `fn`.
#define H_CompDmWrite(N, addr)                           \
    {                                                    \
        const uint32_t a = addr;                         \
        const uint16_t v = uint16_t(slot(s.bank, e->b)); \
        const bool ram = dm_write_ram(a, v);             \
        if (!ram) {                                      \
            OUT();                                       \
            dm_write(a, v);                              \
        }                                                \
        post_modify(e->cond, e->fn);                     \
        compute_decoded<N>(*e, e->z);                    \
        if (!ram) goto events;                           \
        NEXT();                                          \
    }
// A data-memory read outside the RAMs may read the timer's count: the
// counter goes out first.
#define DM_READ(a)                               \
    ({                                           \
        const uint32_t a_ = (a);                 \
        uint16_t v_;                             \
        if (!dm_read_ram(a_, v_)) [[unlikely]] { \
            s.cycles = CYC();                    \
            v_ = dm_read(a_);                    \
        }                                        \
        v_;                                      \
    })
#define H_CompDmRead1(N)                                \
    {                                                   \
        compute_decoded<N>(*e, e->z);                   \
        const uint16_t v = DM_READ(dag1_addr(e->cond)); \
        post_modify(e->cond, e->fn);                    \
        WREG(e->b, v);                                  \
        NEXT();                                         \
    }
#define H_CompDmWrite1(N) H_CompDmWrite(N, dag1_addr(e->cond))
#define H_CompDmRead2(N)                                   \
    {                                                      \
        compute_decoded<N>(*e, e->z);                      \
        const uint16_t v = DM_READ(s.i[e->cond] & 0x3FFF); \
        post_modify(e->cond, e->fn);                       \
        WREG(e->b, v);                                     \
        NEXT();                                            \
    }
#define H_CompDmWrite2(N) H_CompDmWrite(N, s.i[e->cond] & 0x3FFF)
#define H_Dual(N)                                  \
    {                                              \
        LOOP1(dual_loop<N>);                       \
        compute_decoded<N>(*e, false);             \
        uint16_t xv = DM_READ(dag1_addr(e->cond)); \
        post_modify(e->cond, e->fn);               \
        uint16_t yv = pread_dag2_at(e->z, e->imm); \
        s.bank.r[e->a] = xv;                       \
        s.bank.r[e->b] = yv;                       \
        NEXT();                                    \
    }
#define XF(form, n) h_##form##_##n : H_##form(n)
#define Y(form) DCS_FUNCTIONS(XF, form)
    DCS_COMPUTE_FORMS(Y)
#undef XF
#undef Y
h_LoadData:
    WREG(e->a, e->imm);
    NEXT();
h_LoadCntr:  // the old count goes on the count stack
    cnt_push(s.cntr);
    s.cntr = e->imm;
    NEXT();
h_Jump:
    if (jump_cond(e->cond)) {
        next = e->imm;
        OUT();
        idle_jump(PC(), e->imm, e->cond);
        goto check;
    }
    NEXT();
h_Call:
    if (cond(e->cond)) {
        s.pc = next;
        pc_push(next);
        TOP();
        next = e->imm;
    }
    NEXT();
h_Do:
    s.pc = next;
    loop_push(e->word & 0x3FFFF);
    pc_push(next);
    TOP();
    NEXT();
#define H_ShiftImm(N)                              \
    shift_core(N, operand(e->x), int16_t(e->imm)); \
    NEXT();
#define XF(form, n) h_##form##_##n : H_##form(n)
    DCS_SHIFTS(XF)
#undef XF

// After a word that may have stopped the DSP (IDLE, a wait-loop skip) or
// moved the pump or the timer; the state block holds PC and the counter.
check:
    s.cycles = ++cyc;
    if (s.idle | skip_) {
        s.cycles = end;
        return;
    }
    goto schedule;
// After a data-memory write.
events:
    IN();
    s.cycles = ++cyc;
schedule : {
    uint64_t ev = s.next_pump < s.next_timer ? s.next_pump : s.next_timer;
    if (ev < end) end = ev > cyc ? ev : cyc;
    if (cyc < end) FETCH();
    return;
}
done:
    if (++cyc < end) FETCH();
    OUT();
#undef NEXT
#undef LOOP1
#undef DM_READ
#undef TOP
#undef WREG
#undef FETCH
#undef OUT
#undef IN
#undef PC
#undef CYC
}

void Dcs::run_slice(uint64_t end) {
    if (g_dcs_prof_on != ops_profile_) {  // the entries name the other loop's handlers
        forget_decoded(g_dcs_prof_on);
        ops_profile_ = g_dcs_prof_on;
    }
    if (g_dcs_prof_on)
        run_decoded<true>(end);
    else
        run_decoded<false>(end);
}
