// The disassembler against fixed examples and against GNU objdump, on
// gcc-compiled code and on a sweep of every opcode field.
#include "board/disasm.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "board/mips_opcodes.h"
#include "tests/common/test_files.h"

namespace {

using namespace mips;

// pc matters where the text holds a target: 0x1000FFFF at 0x80000100 has offset -1, so the target
// is 0x80000104 - 4 = 0x80000100.
struct Example {
    uint32_t pc;
    uint32_t word;
    const char* text;
};

// Texts are compared in full, spacing and number base included. For jal, index 0x10 is shifted
// left by 2 and joined to the top four bits of the delay slot's address, giving 0x80000040.
constexpr Example kExamples[] = {
    {0, 0x00000000, "nop"},
    {0, 0x00000001, ".word 0x00000001"},
    {0, 0x27BDFFE0, "addiu sp, sp, -32"},
    {0, 0x03E00008, "jr ra"},
    {0, 0x00851021, "addu v0, a0, a1"},
    {0, 0x00021080, "sll v0, v0, 2"},
    {0x80000000, 0x0C000010, "jal 0x80000040"},
    {0x80000100, 0x1000FFFF, "beq zero, zero, 0x80000100"},
    {0, 0x46020000, "add.s $f0, $f0, $f2"},
    {0, 0x40806000, "mtc0 zero, $12"},
    {0, 0x42000018, "eret"},
    {0, 0x8FBF0010, "lw ra, 16(sp)"},
    {0, 0xC7A00008, "lwc1 $f0, 8(sp)"},
    // Shapes objdump cannot confirm (the Part's own spellings).
    {0, 0x46001004, "sqrt.s $f0, $f2, $f0"},  // every FPU op shows three registers
    {0, 0x46020032, "c.eq.s $f0, $f0, $f2"},
    {0, 0x4442F800, "cfc1 v0, $f31"},
    {0, 0x000001CD, "break"},  // code fields are not shown
    {0, 0x00A401F4, "teq a1, a0"},
    {0, 0x42000005, "cop0"},          // unknown CP0 operation
    {0, 0x40481000, "cop0? t0, $2"},  // unknown CP0 move
    {0, 0x44681000, "cop1? t0, $f2"},
    {0, 0x46C41080, "add.? $f2, $f2, $f4"},  // unknown FPU format
    {0, 0x4C000000, ".word 0x4c000000"},     // MIPS IV COP1X
    {0, 0xBC810010, "cache 0x1, 16(a0)"},
    {0, 0x0080F809, "jalr ra, a0"},
    {0x8FFFFFFC, 0x08000000, "j 0x90000000"},                // jump region from the delay slot
    {0xFFFFFFFC, 0x10000000, "beq zero, zero, 0x00000000"},  // 32-bit wrap
    {0, 0x34A5FFFF, "ori a1, a1, 0xffff"},
    {0, 0x3C01FFFF, "lui at, 0xffff"},
    {0, 0x0441FFFF, "bgez v0, 0x00000000"},
    {0, 0x05CEFFFD, "tnei t6, -3"},
};

TEST(Disasm, Examples) {
    for (const Example& e : kExamples) {
        EXPECT_EQ(mips::disasm(e.pc, e.word), e.text) << std::hex << e.word;
    }
}

// The fixed start value makes each run test the same 200000 words. x serves as both address and
// word, so targets are formed from varied addresses too.
TEST(Disasm, NeverLongerThan95) {
    uint32_t x = 12345;
    for (int i = 0; i < 200000; ++i) {
        x = x * 1664525u + 1013904223u;
        EXPECT_LE(mips::disasm(x, x).size(), 95u);
    }
}

#if defined(ZV_OBJDUMP) && defined(ZV_DISASM_CORPUS)

// Must equal the --adjust-vma value in run_objdump(): compare() looks lines up by address and both
// sides compute targets from it.
constexpr uint32_t kBase = 0x80000000;

// For coprocessor opcodes this field selects the move, branch or FPU format rather than a
// register.
uint32_t field_rs(uint32_t w) {
    return (w >> 21) & 31;
}
uint32_t field_rt(uint32_t w) {
    return (w >> 16) & 31;
}
// In FPU arithmetic these same bits are the fd field.
uint32_t field_sa(uint32_t w) {
    return (w >> 6) & 31;
}
uint32_t field_funct(uint32_t w) {
    return w & 63;
}
uint32_t field_op(uint32_t w) {
    return w >> 26;
}

// Searching backwards from position 0 can match nowhere but at the start, so the rest of the
// string is not scanned.
bool starts_with(const std::string& s, const char* p) {
    return s.rfind(p, 0) == 0;
}

// Empty fields are kept, so column positions stay fixed: "a," gives "a" and "". An empty string
// gives no fields at all.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == sep) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty() || !out.empty()) out.push_back(cur);
    return out;
}

// Without operands the result is the bare mnemonic, with no trailing space.
std::string join(const std::string& mnem, const std::vector<std::string>& ops) {
    std::string t = mnem;
    for (size_t i = 0; i < ops.size(); ++i) t += (i ? ", " : " ") + ops[i];
    return t;
}

// Selects the mnemonics whose last operand may be a code address. jr and jalr stay out because
// they jump through registers.
bool is_branch_or_jump(const std::string& m) {
    return m == "j" || m == "jal" || (m[0] == 'b' && m != "break");
}

// Variable shifts such as sllv are absent, as their third operand is a register and not an amount.
bool is_shift(const std::string& m) {
    static const std::set<std::string> k = {"sll",  "srl",    "sra",    "dsll",  "dsrl",
                                            "dsra", "dsll32", "dsrl32", "dsra32"};
    return k.count(m) != 0;
}

// objdump's text in the layout of ours: ", " between operands, fp for s8,
// shift amounts in decimal, 32-bit zero-padded targets, ".word" padded,
// the coprocessor control names as FPU register numbers and the aliases
// that no-aliases keeps (single-operand jalr, "c0", the negations, dli).
std::string normalise(const std::string& mnem, const std::string& operands) {
    std::vector<std::string> ops = operands.empty() ? std::vector<std::string>{} : split(operands, ',');
    if (mnem == ".word") {
        char t[32];
        // Parses and prints the number again to pad it: 0x1 becomes 0x00000001.
        std::snprintf(t, sizeof t, ".word 0x%08x", static_cast<uint32_t>(std::stoul(ops.at(0), nullptr, 16)));
        return t;
    }
    for (std::string& o : ops) {
        if (o == "s8") o = "fp";
        if (o == "c1_fcsr") o = "$f31";
        if (o == "c1_fir") o = "$f0";
        // Control registers without a name arrive as a bare number, so $5 becomes $f5. The names
        // replaced above already read $f31 or $f0; their second character is no digit, so they do
        // not get a second f.
        if (o.size() > 1 && o[0] == '$' && std::isdigit(static_cast<unsigned char>(o[1])) &&
            (mnem == "cfc1" || mnem == "ctc1")) {
            o = "$f" + o.substr(1);
        }
        size_t paren = o.find('(');
        if (paren != std::string::npos) {
            // Takes the text between the parentheses: in "16(s8)" the length is 6 - 2 - 2 = 2,
            // which leaves "s8".
            std::string base = o.substr(paren + 1, o.size() - paren - 2);
            if (base == "s8") o = o.substr(0, paren) + "(fp)";
        }
    }
    if (!ops.empty() && is_branch_or_jump(mnem) && starts_with(ops.back(), "0x")) {
        char t[16];
        // Parsed as 64 bits because an address may be printed sign-extended; the cast turns
        // 0xffffffff80000040 into 0x80000040.
        std::snprintf(t, sizeof t, "0x%08x", static_cast<uint32_t>(std::stoull(ops.back(), nullptr, 16)));
        ops.back() = t;
    }
    // The prefix test leaves amounts that are already decimal alone; 0x1f becomes 31.
    if (is_shift(mnem) && ops.size() == 3 && starts_with(ops[2], "0x")) {
        ops[2] = std::to_string(std::stoul(ops[2], nullptr, 16));
    }
    if (mnem == "jalr" && ops.size() == 1) ops.insert(ops.begin(), "ra");
    // Returns before the operands are joined, since our text for an unknown CP0 operation has
    // none.
    if (mnem == "c0") return "cop0";
    // The divides' explicit destination, and negations written as aliases.
    bool divide = mnem == "div" || mnem == "divu" || mnem == "ddiv" || mnem == "ddivu";
    if (divide && ops.size() == 3 && ops[0] == "zero") ops.erase(ops.begin());
    static const std::map<std::string, std::string> kNegations = {
        {"neg", "sub"}, {"negu", "subu"}, {"dneg", "dsub"}, {"dnegu", "dsubu"}};
    auto neg = kNegations.find(mnem);
    // The alias hides the zero source operand: "negu v0, v1" becomes "subu v0, zero, v1".
    if (neg != kNegations.end() && ops.size() == 2) return join(neg->second, {ops[0], "zero", ops[1]});
    if ((mnem == "li" || mnem == "dli") && ops.size() == 2) return join("ori", {ops[0], "zero", ops[1]});
    return join(mnem, ops);
}

// Words objdump has no instruction for ("c0"/"c1"/"c2" raw forms and ".word").
bool objdump_unknown(const std::string& text) {
    return starts_with(text, ".word") || starts_with(text, "c0 ") || starts_with(text, "c1 ") ||
           starts_with(text, "c2 ") || starts_with(text, "c3 ") || text == "cop0";
}

// Where the two disassemblers deliberately differ. Skips name words that
// cannot be compared; rewrites turn objdump's normalised text into ours.
struct Difference {
    // Also the key under which compare() counts uses of the rule, so it has to be unique in the
    // table.
    const char* what;
    // Gets objdump's text after normalise(), not as printed.
    bool (*applies)(uint32_t word, const std::string& theirs, const std::string& ours);
    std::string (*rewrite)(uint32_t word, const std::string& mnem,
                           std::vector<std::string> ops);  // null: skip
};

std::string name_alone(uint32_t, const std::string& mnem, std::vector<std::string>) {
    return mnem;
}

// rs values below the first format are register moves and branches, whose low six bits are not an
// operation.
bool is_fpu_arith(uint32_t w) {
    return field_op(w) == kOpCop1 && field_rs(w) >= kCop1FmtS;
}

// compare() applies the first matching entry and no other, so order matters and a rewrite must
// finish the conversion by itself. Skipped words count neither as failures nor as matches.
const Difference kDifferences[] = {
    {"objdump wants unused fields zero or knows no such FPU format/operation pair",
     [](uint32_t, const std::string& theirs, const std::string& ours) {
         // Words that neither side knows never get here; compare() accepts them before it consults
         // the table.
         return objdump_unknown(theirs) && !starts_with(ours, ".word");
     },
     nullptr},
    {"MIPS IV encodings (movf/movt, COP1X, pref, movcf/movz/movn.fmt, recip, rsqrt) are .word",
     [](uint32_t w, const std::string&, const std::string& ours) {
         uint32_t op = field_op(w), f = field_funct(w);
         bool mips4 = (op == 0 && f == 1) || op == 19 || op == 51 ||
                      (is_fpu_arith(w) && (f == 17 || f == 18 || f == 19 || f == 21 || f == 22));
         // The test on our text keeps the rule narrow: once one of these encodings is decoded, it
         // no longer matches here and its text is compared.
         return mips4 && starts_with(ours, ".word");
     },
     nullptr},
    {"coprocessor 2 and 3 opcodes and jalx are .word (the CPU has neither)",
     [](uint32_t w, const std::string&, const std::string& ours) {
         uint32_t op = field_op(w);
         bool other = op == 18 || op == 29 || op == 50 || op == 54 || op == 58 || op == 62;
         return other && starts_with(ours, ".word");
     },
     nullptr},
    {"word 0 is nop, not sll zero, zero, 0",
     [](uint32_t w, const std::string&, const std::string&) { return w == 0; },
     [](uint32_t, const std::string&, std::vector<std::string>) { return std::string("nop"); }},
    {"syscall, break and sync show no code field",
     [](uint32_t w, const std::string&, const std::string&) {
         uint32_t f = field_funct(w);
         return field_op(w) == kOpSpecial && (f == kSpSyscall || f == kSpBreak || f == kSpSync);
     },
     name_alone},
    {"register traps show no code field",
     [](uint32_t w, const std::string&, const std::string&) {
         return field_op(w) == kOpSpecial && field_funct(w) >= kSpTge && field_funct(w) <= kSpTne &&
                ((w >> 6) & 0x3FF) != 0;
     },
     [](uint32_t, const std::string& mnem, std::vector<std::string> ops) {
         // With a non-zero code field objdump prints the code as a third operand; the two
         // registers are what remains.
         ops.resize(2);
         return join(mnem, ops);
     }},
    {"CP0 control moves cfc0/ctc0 are cop0?",
     [](uint32_t w, const std::string&, const std::string&) {
         return field_op(w) == kOpCop0 && (field_rs(w) == 2 || field_rs(w) == 6);
     },
     [](uint32_t, const std::string&, std::vector<std::string> ops) { return join("cop0?", ops); }},
    {"CP0 wait is cop0",
     [](uint32_t w, const std::string& theirs, const std::string&) {
         return field_op(w) == kOpCop0 && (field_rs(w) & kCop0Co) && theirs == "wait";
     },
     [](uint32_t, const std::string&, std::vector<std::string>) { return std::string("cop0"); }},
    {"FPU one-source operations also show ft",
     [](uint32_t w, const std::string&, const std::string&) {
         return is_fpu_arith(w) && field_funct(w) >= kFpuSqrt && field_funct(w) < kFpuCmp;
     },
     [](uint32_t w, const std::string& mnem, std::vector<std::string> ops) {
         // 0x46001004 comes in as "sqrt.s $f0, $f2"; its ft field is 0, so "$f0" is appended.
         ops.push_back("$f" + std::to_string(field_rt(w)));
         return join(mnem, ops);
     }},
    {"FPU compares show the fd field in place of a condition code",
     [](uint32_t w, const std::string&, const std::string&) {
         return is_fpu_arith(w) && field_funct(w) >= kFpuCmp;
     },
     [](uint32_t w, const std::string& mnem, std::vector<std::string> ops) {
         // The condition code sits in the upper three bits of the fd field, so objdump's $fcc1
         // goes with fd 4 and must give way to "$f4".
         if (!ops.empty() && starts_with(ops[0], "$fcc")) ops.erase(ops.begin());
         ops.insert(ops.begin(), "$f" + std::to_string(field_sa(w)));
         return join(mnem, ops);
     }},
    {"FPU branches ignore the condition-code field",
     [](uint32_t w, const std::string&, const std::string&) {
         // The low two bits of rt choose among the four branch kinds and the bits above hold the
         // condition code, so a value over 3 means a non-zero code, which objdump prints.
         return field_op(w) == kOpCop1 && field_rs(w) == kCop1Bc && field_rt(w) > 3;
     },
     [](uint32_t, const std::string& mnem, std::vector<std::string> ops) {
         if (!ops.empty() && starts_with(ops[0], "$fcc")) ops.erase(ops.begin());
         return join(mnem, ops);
     }},
};

// One instruction as objdump prints it, before normalise(); operands is empty when there are none.
struct Line {
    std::string mnem;
    std::string operands;
};

// Runs objdump over `words` placed at kBase and returns its lines by address.
std::map<uint32_t, Line> run_objdump(const std::vector<uint32_t>& words, const std::string& name) {
    std::string path = test_files::temp_path(name + ".bin");
    {
        // The enclosing scope closes the stream, so the bytes have reached the file before objdump
        // opens it.
        std::ofstream f(path, std::ios::binary);
        for (uint32_t w : words) {
            // Written byte by byte in little-endian order to match -EL, whatever the host's byte
            // order.
            uint8_t b[4] = {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)};
            f.write(reinterpret_cast<const char*>(b), 4);
        }
    }
    // -D and -b binary disassemble a raw image without sections. -z prints runs of zero words in
    // full; otherwise they would be collapsed and their addresses would have no line.
    std::string cmd = std::string(ZV_OBJDUMP) +
                      " -D -z -b binary -m mips:8000 -EL -M no-aliases,gpr-names=32,cp0-names=numeric"
                      " --adjust-vma=0x80000000 '" +
                      path + "'";
    std::map<uint32_t, Line> out;
    FILE* p = popen(cmd.c_str(), "r");
    // With an empty map compare() reports a failure for each word, so a failed start does not pass
    // unnoticed.
    if (!p) return out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) {
        std::string s(buf);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        std::vector<std::string> cols = split(s, '\t');
        // Instruction lines hold address with colon, raw word, mnemonic and perhaps operands,
        // separated by tabs. Headers and blank lines fail this test.
        if (cols.size() < 3 || cols[0].empty() || cols[0].back() != ':') continue;
        // The conversion stops at the colon, and the cast drops a sign extension so that the key
        // equals the pc in compare().
        uint32_t addr = static_cast<uint32_t>(std::stoull(cols[0], nullptr, 16));
        out[addr] = {cols[2], cols.size() > 3 ? cols[3] : ""};
    }
    pclose(p);
    std::remove(path.c_str());
    return out;
}

struct Outcome {
    std::vector<std::string> failures;
    // Counts skips as well as rewrites, even a rewrite whose text still differs.
    std::map<std::string, int> differences;  // by `what`
    // Skipped words are left out, which lets the sweep see instructions that were never really
    // compared.
    std::set<uint32_t> matched;              // words that agreed (directly or by rewrite)
};

// For each word, normalises objdump's line, applies at most one entry of kDifferences and then
// requires equal text. A word without a line is a failure, not a skip.
Outcome compare(const std::vector<uint32_t>& words, const std::string& name) {
    std::map<uint32_t, Line> lines = run_objdump(words, name);
    Outcome r;
    for (size_t i = 0; i < words.size(); ++i) {
        uint32_t pc = kBase + static_cast<uint32_t>(i * 4), w = words[i];
        std::string ours = mips::disasm(pc, w);
        auto it = lines.find(pc);
        if (it == lines.end()) {
            r.failures.push_back("objdump gave no line for " + ours);
            continue;
        }
        std::string theirs = normalise(it->second.mnem, it->second.operands);
        if (starts_with(ours, ".word") && objdump_unknown(theirs)) {  // neither knows it
            r.matched.insert(w);
            continue;
        }
        bool skipped = false;
        for (const Difference& d : kDifferences) {
            if (!d.applies(w, theirs, ours)) continue;
            ++r.differences[d.what];
            if (!d.rewrite) {
                skipped = true;
                break;
            }
            size_t space = theirs.find(' ');
            // Without a space, npos makes this the whole text, and ops stays empty.
            std::string mnem = theirs.substr(0, space);
            std::vector<std::string> ops;
            if (space != std::string::npos) {
                // join() put ", " between operands, so splitting at the comma leaves a leading
                // space to strip.
                for (std::string& o : split(theirs.substr(space + 1), ','))
                    ops.push_back(o[0] == ' ' ? o.substr(1) : o);
            }
            theirs = d.rewrite(w, mnem, ops);
            break;
        }
        if (skipped) continue;
        if (theirs == ours) {
            r.matched.insert(w);
        } else {
            char t[16];
            std::snprintf(t, sizeof t, "%08x", w);
            r.failures.push_back(std::string(t) + ": ours \"" + ours + "\" objdump \"" + theirs + "\"");
        }
    }
    return r;
}

// Shortens the report to three failures per group, so that one systematic mismatch does not bury
// the others.
std::string first_failures(const Outcome& r) {
    std::ostringstream s;
    std::map<std::string, int> seen;
    for (const std::string& f : r.failures) {
        // The key is the word's first two hex digits plus twelve characters from "objdump", which
        // reach three letters into its mnemonic. Failure texts must therefore contain "objdump",
        // or substr() would throw.
        if (seen[f.substr(0, 2) + f.substr(f.find("objdump"), 12)]++ < 3) s << f << "\n";
    }
    return s.str();
}

// A missing file gives an empty vector, which the caller's size check catches. Trailing bytes
// short of a full word are dropped.
std::vector<uint32_t> read_words(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::vector<uint32_t> words;
    uint8_t b[4];
    while (f.read(reinterpret_cast<char*>(b), 4)) {
        words.push_back(uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24);
    }
    return words;
}

TEST(DisasmObjdump, GccCompiledCodeAgrees) {
    for (const char* name : {"n32_integer", "n32_fpu", "o32_integer", "o32_fpu"}) {
        std::vector<uint32_t> words = read_words(std::string(ZV_DISASM_CORPUS) + "/" + name + ".bin");
        // Guards against an absent or truncated image, which would otherwise agree trivially.
        ASSERT_GT(words.size(), 100u) << name;
        Outcome r = compare(words, name);
        EXPECT_TRUE(r.failures.empty()) << name << ": " << r.failures.size() << " differ\n"
                                        << first_failures(r);
        // Compiled code never needs the skip rules, only rewrites.
        for (const Difference& d : kDifferences) {
            if (!d.rewrite) {
                EXPECT_EQ(r.differences.count(d.what), 0u) << name << ": " << d.what;
            }
        }
    }
}

// A value for a 5-bit field: zero, or a non-zero value from the generator.
uint32_t next_field(uint32_t& seed, bool zero) {
    // The generator advances for zero fields too, so the later values do not depend on which
    // fields were zero.
    seed = seed * 1664525u + 1013904223u;
    // Uses the upper bits, since the low bits of such a generator repeat after short periods. The
    // result lies in 1..31.
    return zero ? 0 : 1 + (seed >> 16) % 31;
}

// Builds words group by group, labels each with a slot, compares them in one objdump run and then
// checks that decoded slots were confirmed. The fixed seed makes the word list repeatable.
TEST(DisasmObjdump, SweepOfEveryOpcodeFieldAgrees) {
    std::vector<uint32_t> words;
    std::map<uint32_t, std::string> slot_of;  // word -> slot name, for coverage
    uint32_t seed = 1;
    auto add = [&](uint32_t w, const std::string& slot) {
        words.push_back(w);
        // emplace keeps the first label if the same word is generated again.
        slot_of.emplace(w, slot);
    };
    // Each combination of zero and non-zero register fields, so that the
    // encoding with every unused field zero is always among them.
    auto combos = [&](uint32_t fixed, int nfields, const int* shifts, const std::string& slot) {
        for (int mask = 0; mask < (1 << nfields); ++mask) {
            uint32_t w = fixed;
            // Bit f of mask set means field f is non-zero: with kRsRt, mask 2 leaves rs zero and
            // fills rt.
            for (int f = 0; f < nfields; ++f) w |= next_field(seed, !(mask >> f & 1)) << shifts[f];
            add(w, slot);
        }
    };
    const int kRsRtRdSa[4] = {21, 16, 11, 6};
    const int kRtRdSa[3] = {16, 11, 6};
    const int kRsRt[2] = {21, 16};
    // Starts after SPECIAL and REGIMM, which like the two coprocessors select by a further field
    // and have their own loops below.
    for (uint32_t op = kOpJ; op < 64; ++op) {
        if (op == kOpCop0 || op == kOpCop1) continue;
        for (int v = 0; v < 3; ++v) {
            seed = seed * 1664525u + 1013904223u;
            // Zero, a small negative offset (0xFFFC is -4) and a generated value cover both signs
            // and the hexadecimal forms.
            uint32_t imm = v == 0 ? 0 : v == 1 ? 0xFFFC : (seed >> 8) & 0xFFFF;
            combos(op << 26 | imm, 2, kRsRt, "op " + std::to_string(op));
        }
    }
    for (uint32_t f = 0; f < 64; ++f) combos(f, 4, kRsRtRdSa, "special " + std::to_string(f));
    for (uint32_t rt = 0; rt < 32; ++rt) {
        for (int v = 0; v < 4; ++v) {
            seed = seed * 1664525u + 1013904223u;
            add(kOpRegimm << 26 | next_field(seed, v == 0) << 21 | rt << 16 | (seed & 0xFFFF),
                "regimm " + std::to_string(rt));
        }
    }
    for (uint32_t rs = 0; rs < kCop0Co; ++rs)
        combos(kOpCop0 << 26 | rs << 21, 3, kRtRdSa, "cop0 rs " + std::to_string(rs));
    for (uint32_t f = 0; f < 64; ++f) {
        add(kOpCop0 << 26 | kCop0Co << 21 | f, "cop0 co " + std::to_string(f));
        // The second word fills the bits between the CO bit and the function field, which the
        // first leaves zero.
        add(kOpCop0 << 26 | kCop0Co << 21 | 0x12345u << 6 | f, "cop0 co " + std::to_string(f));
    }
    for (uint32_t rs = 0; rs < kCop1FmtS; ++rs) {
        // Branches use rt as a condition and the low half as an offset, so they get their own
        // loop.
        if (rs == kCop1Bc) continue;
        combos(kOpCop1 << 26 | rs << 21, 3, kRtRdSa, "cop1 rs " + std::to_string(rs));
    }
    for (uint32_t rt = 0; rt < 32; ++rt) {
        for (int v = 0; v < 3; ++v) {
            seed = seed * 1664525u + 1013904223u;
            // Labelled by the low two bits of rt, so branches that differ just in condition code
            // share a slot.
            add(kOpCop1 << 26 | kCop1Bc << 21 | rt << 16 | (seed & 0xFFFF), "bc1 " + std::to_string(rt & 3));
        }
    }
    for (uint32_t rs = kCop1FmtS; rs < 32; ++rs) {
        for (uint32_t f = 0; f < 64; ++f) {
            combos(kOpCop1 << 26 | rs << 21 | f, 3, kRtRdSa,
                   "fpu " + std::to_string(rs) + "/" + std::to_string(f));
        }
    }

    Outcome r = compare(words, "sweep");
    EXPECT_TRUE(r.failures.empty()) << r.failures.size() << " of " << words.size() << " differ\n"
                                    << first_failures(r);

    // Every slot we decode (other than the Part's own placeholders and FPU
    // formats objdump lacks) must have agreed at least once: the skip rules
    // cannot hide a whole instruction.
    std::set<std::string> agreed, decoded;
    // Address 0 will do here: the text serves to tell decoded words from placeholders, and targets
    // play no part.
    for (uint32_t w : words) {
        std::string ours = mips::disasm(0, w);
        if (starts_with(ours, ".word") || ours.find('?') != std::string::npos || ours == "cop0") continue;
        // Conversions to their own format, and W/L operands of anything
        // but a conversion to S or D, do not exist on the FPU.
        if (is_fpu_arith(w)) {
            uint32_t rs = field_rs(w), f = field_funct(w);
            if ((rs == kCop1FmtW || rs == kCop1FmtL) && f != kFpuCvtS && f != kFpuCvtD) continue;
            if ((rs == kCop1FmtS && f == kFpuCvtS) || (rs == kCop1FmtD && f == kFpuCvtD)) continue;
        }
        decoded.insert(slot_of[w]);
        // One agreeing word confirms its slot, even if other words of that slot were skipped.
        if (r.matched.count(w)) agreed.insert(slot_of[w]);
    }
    std::string missing;
    for (const std::string& s : decoded) {
        if (!agreed.count(s)) missing += s + "\n";
    }
    EXPECT_TRUE(missing.empty()) << "slots never confirmed by objdump:\n" << missing;
    // Printed on success too, so that a rule which starts to cover many more words shows in the
    // log.
    for (const auto& [what, n] : r.differences) std::printf("  %5d  %s\n", n, what.c_str());
}

#endif

}  // namespace
