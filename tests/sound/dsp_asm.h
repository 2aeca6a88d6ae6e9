// Test-side assembler for the sound board's DSP (ADSP-2100 family words),
// a program builder with labels, and a writer of sound ROM sets that boot.
// Header-only; usable from any test or fixture code.
//
// API
//   namespace dsp:
//   Register codes    AX0..SR1 (group 0, enum D), Reg{group, code} for any
//                     register: I(n), M(n), L(n), dreg(D), ASTAT, MSTAT,
//                     SSTAT, IMASK, ICNTL, CNTR, SB, PX, TX1, IFC, OWRCNTR,
//                     PC_STACK.
//   Conditions        enum Cond: EQ NE GT LE LT GE AV NOT_AV AC NOT_AC NEG
//                     POS MV NOT_MV CE (NOT CE) T (always).
//   Operands          enum X (xop: X_AX0/X_MX0 0 ... X_SR1 7), enum Y (yop:
//                     Y_AY0/Y_MY0 0, Y_AY1/Y_MY1 1, Y_AF/Y_MF 2, Y_ZERO 3).
//   Functions         enum Amf: ALU_* (0x10 | ALU function) and MAC_*;
//                     enum Sf: shifter functions (LSHIFT_HI ... EXPADJ, with
//                     *_OR forms).
//   One constexpr encoder per instruction format, each returning the 24-bit
//   word (see the comment at each function for the bit layout):
//     nop idle flag_out comp comp_move ld ldi comp_pm comp_dm dm_rd dm_wr
//     dm_imm dual do_until jump call shift_move shift_pm shift_dm shift_cond
//     shift_imm move mode jump_ind rts rti modify divs divq sat_mr stack
//     flag_in_jump
//   Program           builder: emit(word), at("name") binds a label,
//                     ref(word, "name") emits a word whose bits 4-17 take the
//                     label's address (jump, call, do_until, ld, dm_rd/wr),
//                     org(addr) pads with NOPs, here(), words() resolves
//                     (throws std::runtime_error on an unknown label).
//   RomSet            the eight 512 KB sound ROMs: boot(bank, words) writes a
//                     boot page, data(bank, index, bytes) fills the ROM window
//                     (the DSP reads 0xFF00 | byte at 0x2000 + index),
//                     write(dir, &paths, &err) writes u0.bin.. up to the last
//                     ROM used and lists the paths for Dcs::load_roms.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace dsp {

// ---- Register codes ----
enum D : uint32_t { AX0, AX1, MX0, MX1, AY0, AY1, MY0, MY1, SI, SE, AR, MR0, MR1, MR2, SR0, SR1 };

struct Reg {
    uint32_t group, code;
};
constexpr Reg dreg(D d) {
    return {0, d};
}
constexpr Reg I(uint32_t n) {
    return {n < 4 ? 1u : 2u, n & 3};
}
constexpr Reg M(uint32_t n) {
    return {n < 4 ? 1u : 2u, 4 + (n & 3)};
}
constexpr Reg L(uint32_t n) {
    return {n < 4 ? 1u : 2u, 8 + (n & 3)};
}
constexpr Reg ASTAT{3, 0}, MSTAT{3, 1}, SSTAT{3, 2}, IMASK{3, 3}, ICNTL{3, 4}, CNTR{3, 5}, SB{3, 6}, PX{3, 7},
    TX1{3, 11}, IFC{3, 12}, OWRCNTR{3, 13}, PC_STACK{3, 15};

enum Cond : uint32_t { EQ, NE, GT, LE, LT, GE, AV, NOT_AV, AC, NOT_AC, NEG, POS, MV, NOT_MV, CE, T };

enum X : uint32_t {
    X_AX0 = 0,
    X_MX0 = 0,
    X_SI = 0,
    X_AX1 = 1,
    X_MX1 = 1,
    X_AR = 2,
    X_MR0 = 3,
    X_MR1 = 4,
    X_MR2 = 5,
    X_SR0 = 6,
    X_SR1 = 7
};
enum Y : uint32_t { Y_AY0 = 0, Y_MY0 = 0, Y_AY1 = 1, Y_MY1 = 1, Y_AF = 2, Y_MF = 2, Y_ZERO = 3 };

// AMF field (5 bits): ALU functions carry bit 4.
enum Amf : uint32_t {
    MAC_NONE = 0,
    MAC_MUL_RND = 1,
    MAC_ADD_RND = 2,
    MAC_SUB_RND = 3,
    MAC_MUL_SS = 4,
    MAC_MUL_SU = 5,
    MAC_MUL_US = 6,
    MAC_MUL_UU = 7,
    MAC_ADD_SS = 8,
    MAC_ADD_SU = 9,
    MAC_ADD_US = 10,
    MAC_ADD_UU = 11,
    MAC_SUB_SS = 12,
    MAC_SUB_SU = 13,
    MAC_SUB_US = 14,
    MAC_SUB_UU = 15,
    ALU_Y = 0x10,
    ALU_Y_INC = 0x11,
    ALU_ADDC = 0x12,
    ALU_ADD = 0x13,
    ALU_NOT_Y = 0x14,
    ALU_NEG_Y = 0x15,
    ALU_SUBC = 0x16,
    ALU_SUB = 0x17,
    ALU_Y_DEC = 0x18,
    ALU_RSUB = 0x19,
    ALU_RSUBC = 0x1A,
    ALU_NOT_X = 0x1B,
    ALU_AND = 0x1C,
    ALU_OR = 0x1D,
    ALU_XOR = 0x1E,
    ALU_ABS = 0x1F,
};

enum Sf : uint32_t {
    LSHIFT_HI,
    LSHIFT_HI_OR,
    LSHIFT_LO,
    LSHIFT_LO_OR,
    ASHIFT_HI,
    ASHIFT_HI_OR,
    ASHIFT_LO,
    ASHIFT_LO_OR,
    NORM_HI,
    NORM_HI_OR,
    NORM_LO,
    NORM_LO_OR,
    EXP_HI,
    EXP_HIX,
    EXP_LO,
    EXPADJ
};

// Mode bits of the mode-control word (enable bit position; value bit is one
// below).
enum Mode : uint32_t {
    SEC_REG = 5,
    BIT_REV = 7,
    AV_LATCH = 9,
    AR_SAT = 11,
    M_MODE = 13,
    TIMER = 15,
    G_MODE = 3
};

constexpr uint32_t amf_bits(Amf f, uint32_t x, uint32_t y) {
    return (uint32_t(f) << 13) | ((y & 3) << 11) | ((x & 7) << 8);
}

// ---- Encoders, one per instruction format ----

// NOP: all zero.
constexpr uint32_t nop() {
    return 0;
}
// IDLE: 0000 0010 1000 0000 0000 0000.
constexpr uint32_t idle() {
    return 0x028000;
}
// Flag out: 0000 0010 0 000 F2 F1 F0 FO COND; each field (clear bit, toggle
// bit); pass 1 to clear, 2 to toggle, 3 to set.
constexpr uint32_t flag_out(uint32_t fo, uint32_t f0, uint32_t f1, uint32_t f2, Cond c = T) {
    auto pair = [](uint32_t v) { return ((v & 1) << 1) | ((v >> 1) & 1); };
    return 0x020000 | (pair(f2) << 10) | (pair(f1) << 8) | (pair(f0) << 6) | (pair(fo) << 4) | c;
}
// Conditional ALU/MAC: 0010 0 Z AMF(5) YY XXX 0000 COND.
constexpr uint32_t comp(Amf f, uint32_t x, uint32_t y, Cond c = T, bool z = false) {
    return 0x200000 | (uint32_t(z) << 18) | amf_bits(f, x, y) | c;
}
// ALU/MAC with register move: 0010 1 Z AMF YY XXX DST(4) SRC(4).
constexpr uint32_t comp_move(Amf f, uint32_t x, uint32_t y, D dst, D src, bool z = false) {
    return 0x280000 | (uint32_t(z) << 18) | amf_bits(f, x, y) | (uint32_t(dst) << 4) | src;
}
// Load non-data register immediate: 0011 RGP(2) DATA(14) REG(4).
constexpr uint32_t ld(Reg r, int32_t v) {
    return 0x300000 | (r.group << 18) | ((uint32_t(v) & 0x3FFF) << 4) | r.code;
}
// Load data register immediate: 0100 DATA(16) DREG(4).
constexpr uint32_t ldi(D d, int32_t v) {
    return 0x400000 | ((uint32_t(v) & 0xFFFF) << 4) | d;
}
// ALU/MAC with program-memory transfer (DAG2): 0101 D Z AMF YY XXX DREG I M.
constexpr uint32_t comp_pm(Amf f, uint32_t x, uint32_t y, D d, uint32_t i, uint32_t m, bool write,
                           bool z = false) {
    return 0x500000 | (uint32_t(write) << 19) | (uint32_t(z) << 18) | amf_bits(f, x, y) | (uint32_t(d) << 4) |
           ((i & 3) << 2) | (m & 3);
}
// ALU/MAC with data-memory transfer: 011 G D Z AMF YY XXX DREG I M (G: DAG2).
constexpr uint32_t comp_dm(Amf f, uint32_t x, uint32_t y, D d, uint32_t i, uint32_t m, bool write,
                           bool z = false) {
    return 0x600000 | (uint32_t(i >= 4) << 20) | (uint32_t(write) << 19) | (uint32_t(z) << 18) |
           amf_bits(f, x, y) | (uint32_t(d) << 4) | ((i & 3) << 2) | (m & 3);
}
// Data-memory read / write, immediate address: 100 D RGP ADDR(14) REG.
constexpr uint32_t dm_rd(Reg r, uint32_t addr) {
    return 0x800000 | (r.group << 18) | ((addr & 0x3FFF) << 4) | r.code;
}
constexpr uint32_t dm_wr(Reg r, uint32_t addr) {
    return 0x900000 | (r.group << 18) | ((addr & 0x3FFF) << 4) | r.code;
}
// Data-memory write of immediate data: 101 G DATA(16) I M.
constexpr uint32_t dm_imm(uint32_t i, uint32_t m, int32_t v) {
    return 0xA00000 | (uint32_t(i >= 4) << 20) | ((uint32_t(v) & 0xFFFF) << 4) | ((i & 3) << 2) | (m & 3);
}
// Computation with dual read: 11 PD(2) DD(2) AMF YY XXX PMI PMM DMI DMM;
// xd 0-3 = AX0 AX1 MX0 MX1, yd 0-3 = AY0 AY1 MY0 MY1.
constexpr uint32_t dual(Amf f, uint32_t x, uint32_t y, uint32_t xd, uint32_t yd, uint32_t di, uint32_t dm,
                        uint32_t pi, uint32_t pm) {
    return 0xC00000 | ((yd & 3) << 20) | ((xd & 3) << 18) | amf_bits(f, x, y) | ((pi & 3) << 6) |
           ((pm & 3) << 4) | ((di & 3) << 2) | (dm & 3);
}
// DO UNTIL: 0001 01 ADDR(14) TERM(4). The loop goes on while `term` holds:
// CE counts CNTR down, T loops forever; for UNTIL EQ pass NE, and so on.
constexpr uint32_t do_until(uint32_t end, Cond term) {
    return 0x140000 | ((end & 0x3FFF) << 4) | term;
}
// Conditional jump / call: 0001 1S ADDR(14) COND.
constexpr uint32_t jump(uint32_t to, Cond c = T) {
    return 0x180000 | ((to & 0x3FFF) << 4) | c;
}
constexpr uint32_t call(uint32_t to, Cond c = T) {
    return 0x1C0000 | ((to & 0x3FFF) << 4) | c;
}
// Shift with register move: 0001 0000 0 SF XXX DST SRC.
constexpr uint32_t shift_move(Sf sf, uint32_t x, D dst, D src) {
    return 0x100000 | (uint32_t(sf) << 11) | ((x & 7) << 8) | (uint32_t(dst) << 4) | src;
}
// Shift with program-memory transfer: 0001 0001 D SF XXX DREG I M.
constexpr uint32_t shift_pm(Sf sf, uint32_t x, D d, uint32_t i, uint32_t m, bool write) {
    return 0x110000 | (uint32_t(write) << 15) | (uint32_t(sf) << 11) | ((x & 7) << 8) | (uint32_t(d) << 4) |
           ((i & 3) << 2) | (m & 3);
}
// Shift with data-memory transfer: 0001 001G D SF XXX DREG I M.
constexpr uint32_t shift_dm(Sf sf, uint32_t x, D d, uint32_t i, uint32_t m, bool write) {
    return 0x120000 | (uint32_t(i >= 4) << 16) | (uint32_t(write) << 15) | (uint32_t(sf) << 11) |
           ((x & 7) << 8) | (uint32_t(d) << 4) | ((i & 3) << 2) | (m & 3);
}
// Conditional shift by SE: 0000 1110 0 SF XXX 0000 COND.
constexpr uint32_t shift_cond(Sf sf, uint32_t x, Cond c = T) {
    return 0x0E0000 | (uint32_t(sf) << 11) | ((x & 7) << 8) | c;
}
// Shift immediate: 0000 1111 0 SF XXX EXP(8).
constexpr uint32_t shift_imm(Sf sf, uint32_t x, int32_t e) {
    return 0x0F0000 | (uint32_t(sf) << 11) | ((x & 7) << 8) | (uint32_t(e) & 0xFF);
}
// Internal register move: 0000 1101 0000 DRGP SRGP DST SRC.
constexpr uint32_t move(Reg dst, Reg src) {
    return 0x0D0000 | (dst.group << 10) | (src.group << 8) | (dst.code << 4) | src.code;
}
// Mode control: 0000 1100 TI MM AS OL BR SR GM 00; OR several together.
constexpr uint32_t mode(Mode m, bool on) {
    return 0x0C0000 | (1u << m) | (uint32_t(on) << (m - 1));
}
// Indirect jump / call through I4-I7: 0000 1011 0000 0000 II0S COND.
constexpr uint32_t jump_ind(uint32_t i, Cond c = T, bool is_call = false) {
    return 0x0B0000 | ((i & 3) << 6) | (uint32_t(is_call) << 4) | c;
}
// Return: 0000 1010 0000 0000 000T COND.
constexpr uint32_t rts(Cond c = T) {
    return 0x0A0000 | c;
}
constexpr uint32_t rti(Cond c = T) {
    return 0x0A0010 | c;
}
// Modify address register: 0000 1001 0000 0000 000G II MM.
constexpr uint32_t modify(uint32_t i, uint32_t m) {
    return 0x090000 | ((i & 7) << 2) | (m & 3);
}
// DIVS: 0000 0110 000 YY XXX 0000 0000; DIVQ: 0000 0111 0000 0XXX 0000 0000.
constexpr uint32_t divs(uint32_t x, uint32_t y) {
    return 0x060000 | ((y & 3) << 11) | ((x & 7) << 8);
}
constexpr uint32_t divq(uint32_t x) {
    return 0x070000 | ((x & 7) << 8);
}
// Saturate MR.
constexpr uint32_t sat_mr() {
    return 0x050000;
}
// Stack control: 0000 0100 ... PP LP CP SPP(2); sts 0 none, 2 push, 3 pop.
constexpr uint32_t stack(bool pop_pc, bool pop_loop, bool pop_cntr, uint32_t sts = 0) {
    return 0x040000 | (uint32_t(pop_pc) << 4) | (uint32_t(pop_loop) << 3) | (uint32_t(pop_cntr) << 2) |
           (sts & 3);
}
// Jump / call on FLAG_IN: 0000 0011 ADDR(12) AA(2) FIC S (AA: address bits
// 12-13; FIC set: if FLAG_IN).
constexpr uint32_t flag_in_jump(uint32_t to, bool if_set, bool is_call) {
    return 0x030000 | ((to & 0xFFF) << 4) | (((to >> 12) & 3) << 2) | (uint32_t(if_set) << 1) |
           uint32_t(is_call);
}

// ---- Program builder ----
class Program {
  public:
    uint32_t here() const { return uint32_t(words_.size()); }
    Program& emit(uint32_t w) {
        words_.push_back(w & 0xFFFFFF);
        return *this;
    }
    template <class... W>
    Program& emit(uint32_t w, W... more) {
        emit(w);
        return emit(more...);
    }
    Program& at(const std::string& name) {
        if (!labels_.emplace(name, here()).second) throw std::runtime_error("label twice: " + name);
        return *this;
    }
    // Emits `w` with the address of `name` in bits 4-17.
    Program& ref(uint32_t w, const std::string& name) {
        fixups_.emplace_back(here(), name);
        return emit(w & ~(0x3FFFu << 4));
    }
    Program& org(uint32_t addr) {
        if (addr < here()) throw std::runtime_error("org goes backwards");
        while (here() < addr) emit(nop());
        return *this;
    }
    uint32_t addr(const std::string& name) const {
        auto it = labels_.find(name);
        if (it == labels_.end()) throw std::runtime_error("unknown label: " + name);
        return it->second;
    }
    std::vector<uint32_t> words() const {
        std::vector<uint32_t> w = words_;
        for (const auto& [at, name] : fixups_) w[at] |= (addr(name) & 0x3FFF) << 4;
        return w;
    }

  private:
    std::vector<uint32_t> words_;
    std::map<std::string, uint32_t> labels_;
    std::vector<std::pair<uint32_t, std::string>> fixups_;
};

// ---- Sound ROM set ----
class RomSet {
  public:
    static constexpr size_t kRomSize = 524288;

    // Boot page of `bank`: 4 bytes per word (high, middle, low, spare) with
    // byte 3 holding the number of 8-word blocks less one.
    void boot(uint32_t bank, const std::vector<uint32_t>& words) {
        if (words.empty() || words.size() > 1024) throw std::runtime_error("boot page size");
        size_t n = (words.size() + 7) / 8 * 8;
        uint8_t* p = page(bank);
        for (size_t i = 0; i < n; i++) {
            uint32_t w = i < words.size() ? words[i] : 0;
            p[4 * i] = uint8_t(w >> 16);
            p[4 * i + 1] = uint8_t(w >> 8);
            p[4 * i + 2] = uint8_t(w);
            p[4 * i + 3] = 0;
        }
        p[3] = uint8_t(n / 8 - 1);
    }
    // Bytes that the DSP reads through its ROM window at 0x2000 + index with
    // the data bank set to `bank`.
    void data(uint32_t bank, uint32_t index, const std::vector<uint8_t>& bytes) {
        uint8_t* p = page(bank);
        if (index + bytes.size() > 4096) throw std::runtime_error("window overflow");
        for (size_t k = 0; k < bytes.size(); k++) p[index + k] = bytes[k];
    }
    std::vector<uint8_t>& rom(size_t i) {
        if (roms_.size() <= i) roms_.resize(i + 1, std::vector<uint8_t>(kRomSize, 0));
        return roms_[i];
    }
    bool write(const std::filesystem::path& dir, std::vector<std::string>* paths,
               std::string* err = nullptr) {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        paths->clear();
        for (size_t i = 0; i < roms_.size(); i++) {
            char name[32];
            std::snprintf(name, sizeof name, "u%zu.bin", i);
            std::filesystem::path p = dir / name;
            FILE* f = std::fopen(p.string().c_str(), "wb");
            if (!f || std::fwrite(roms_[i].data(), 1, kRomSize, f) != kRomSize) {
                if (f) std::fclose(f);
                if (err) *err = "cannot write " + p.string();
                return false;
            }
            std::fclose(f);
            paths->push_back(p.string());
        }
        return true;
    }

  private:
    uint8_t* page(uint32_t bank) {
        if ((bank & 0xFF) >= 128 || bank > 0x7FF) throw std::runtime_error("bank outside the ROMs");
        return rom(bank >> 8).data() + (bank & 0xFF) * 4096;
    }
    std::vector<std::vector<uint8_t>> roms_;
};

}  // namespace dsp
