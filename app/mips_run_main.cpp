// mips_run: runs a static little-endian MIPS Linux program on the CPU
// interpreter, serving write and exit. A test tool for the CPU.
//
//   mips_run [--count] [--trace FILE] [--reference] [--opstats] PROGRAM.elf
//
// --trace writes a hash of the whole CPU record at every call and every
// pass of a short backward loop, then a hash of RAM at the end; --reference runs the
// plain reference interpreter of the test build instead (when linked in):
// the two traces of one program must be equal. --opstats runs with the
// instruction statistics on (the counting instantiation of the loop).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "board/cpu.h"
#include "board/cpu_idle.h"
#include "board/cpu_mem.h"
#include "board/cpu_seams.h"
#include "board/mips_elf.h"
#include "gamedata/paths.h"

namespace {

using mips_elf::Abi;
using mips_elf::kUserSize;
using mips_elf::Program;

struct ProgramExit {
    int status;
};

const Abi* g_abi = &mips_elf::kAbiN32;

// --- lockstep traces ---
FILE* g_trace = nullptr;
ZvCpu* g_trace_cpu = nullptr;
ZvIdleDetector g_trace_detector = nullptr;

uint64_t fnv(const void* data, size_t n, uint64_t h = 14695981039346656037ull) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}
void trace_record(const ZvCpu& cpu) {
    uint64_t h = fnv(&cpu, sizeof cpu);
    std::fwrite(&h, sizeof h, 1, g_trace);
}
void trace_call(uint32_t) {
    trace_record(*g_trace_cpu);
}
// Every pass of a short backward loop, whatever the two loops' shortcuts
// would have spared (the decoded loop's verdict stamps live in decoded
// lines, which a store decodes again): the verdict the detector keeps for
// the loops' check is dropped at once, so both ask at every pass.
void trace_loop(ZvCpu& cpu, uint32_t b, uint32_t t) {
    trace_record(cpu);
    if (g_trace_detector) g_trace_detector(cpu, b, t);
    zv_idle_forget_fast(b);
}

// Maps the ABI's user_base.. onto RAM2 through TLB entry 0, as guest code would.
void map_user_memory(ZvCpu& cpu) {
    auto lo = [](uint32_t pa) { return ((pa >> 12) << 6) | 7; };  // D, V, G
    write_cp0(cpu, kCp0Index, 0);
    write_cp0(cpu, kCp0PageMask, 0x7FE000);  // 4 MB per half
    write_cp0(cpu, kCp0EntryHi, g_abi->user_base);
    write_cp0(cpu, kCp0EntryLo0, lo(kRam2Base));
    write_cp0(cpu, kCp0EntryLo1, lo(kRam2Base + kRam2Size / 2));
    tlb_write_indexed(cpu);
}

[[noreturn]] void unsupported(const char* what, uint32_t n, uint32_t pc) {
    std::fflush(stdout);
    std::fprintf(stderr, "mips_run: %s %u at %08x is not supported\n", what, n, pc);
    throw ProgramExit{125};
}

bool serve_exception(ZvCpu& cpu, uint32_t code, uint32_t pc, bool in_delay_slot) {
    if (code != kExcSyscall) unsupported("exception", code, pc);
    uint32_t nr = (uint32_t)cpu.gpr[2];
    if (nr == g_abi->sys_exit || nr == g_abi->sys_exit_group) throw ProgramExit{(int)(cpu.gpr[4] & 0xFF)};
    if (nr != g_abi->sys_write) unsupported("system call", nr, pc);
    uint32_t fd = (uint32_t)cpu.gpr[4], buf = (uint32_t)cpu.gpr[5], len = (uint32_t)cpu.gpr[6];
    if (fd != 1 && fd != 2) unsupported("write to file descriptor", fd, pc);
    FILE* out = fd == 1 ? stdout : stderr;
    for (uint32_t i = 0; i < len; ++i) std::fputc(zv_read<uint8_t>(buf + i), out);
    cpu.gpr[2] = len;
    cpu.gpr[7] = 0;  // a3: no error
    cpu.pc = in_delay_slot ? cpu.slot_target : pc + 4;
    cpu.in_delay_slot = 0;
    return true;
}

}  // namespace

// The reference interpreter, present when the test build links it in.
[[noreturn]] void ref_run(ZvCpu& cpu) __attribute__((weak));

int main(int argc, char** argv) {
    std::vector<std::string> args = utf8_args(argc, argv);
    bool count = false, reference = false, opstats = false;
    std::string path, trace;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--count")
            count = true;
        else if (args[i] == "--reference")
            reference = true;
        else if (args[i] == "--opstats")
            opstats = true;
        else if (args[i] == "--trace" && i + 1 < args.size())
            trace = args[++i];
        else if (path.empty())
            path = args[i];
        else
            path.clear(), i = args.size();
    }
    if (path.empty()) {
        std::fprintf(stderr,
                     "usage: mips_run [--count] [--trace FILE] [--reference] [--opstats] PROGRAM.elf\n");
        return 2;
    }
    if (reference && !ref_run) {
        std::fprintf(stderr, "mips_run: no reference interpreter in this build\n");
        return 2;
    }
    std::vector<uint8_t> file;
    if (FILE* f = fopen_u(path_from_utf8(path), "rb")) {
        uint8_t buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) file.insert(file.end(), buf, buf + n);
        std::fclose(f);
    } else {
        std::fprintf(stderr, "mips_run: cannot open %s\n", path.c_str());
        return 2;
    }

    std::vector<uint8_t> ram1(kRam1Size), ram2(kRam2Size);
    Program prog;
    std::string err;
    if (!mips_elf::load(file, ram2.data(), &prog, &err)) {
        std::fprintf(stderr, "mips_run: %s: %s\n", path.c_str(), err.c_str());
        return 2;
    }
    g_abi = prog.abi;
    g_ram1 = ram1.data();
    g_ram2 = ram2.data();
    // Code-line marks as the board keeps them (the idle-loop detector watches
    // the loops it analysed through them).
    std::vector<uint8_t> codeline1(kRam1Size / 64), codeline2(kRam2Size / 64);
    zv_set_code_lines(codeline1.data(), codeline2.data());

    static ZvCpu cpu{};
    zv_cpu_reset(cpu);
    map_user_memory(cpu);
    write_cp0(cpu, kCp0Status, kStatusCU1 | (g_abi->fr ? kStatusFR : 0) | 0x10);  // user mode
    cpu.gpr[29] = g_abi->user_base + kUserSize;
    cpu.pc = prog.entry;
    // No board: the budget never runs out, so no scanline events happen.
    cpu.deadline = 1ull << 62;
    cpu.cycles_left = (int64_t)(1ull << 62);
    g_zv_exception_hook = serve_exception;
    if (!trace.empty()) {
        g_trace = std::fopen(trace.c_str(), "wb");
        if (!g_trace) {
            std::fprintf(stderr, "mips_run: cannot write %s\n", trace.c_str());
            return 2;
        }
        g_trace_cpu = &cpu;
        g_trace_detector = g_zv_idle_detector;
        g_zv_idle_detector = trace_loop;
        g_zv_call_hook = trace_call;
    }

    g_opstats_on = opstats;
    int status = 0;
    auto t0 = std::chrono::steady_clock::now();
    std::clock_t c0 = std::clock();
    try {
        if (reference)
            ref_run(cpu);
        else
            zv_run(cpu);
    } catch (const ProgramExit& e) {
        status = e.status;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    double cpu_seconds = double(std::clock() - c0) / CLOCKS_PER_SEC;
    std::fflush(stdout);
    if (g_trace) {
        trace_record(cpu);
        uint64_t h = fnv(ram1.data(), ram1.size(), fnv(ram2.data(), ram2.size()));
        std::fwrite(&h, sizeof h, 1, g_trace);
        std::fclose(g_trace);
    }
    if (count) {
        uint64_t n = zv_executed(cpu);
        std::fprintf(stderr, "instructions=%llu seconds=%.3f mips=%.1f cpu_seconds=%.3f cpu_mips=%.1f\n",
                     (unsigned long long)n, seconds, seconds > 0 ? n / seconds / 1e6 : 0.0, cpu_seconds,
                     cpu_seconds > 0 ? n / cpu_seconds / 1e6 : 0.0);
    }
    return status;
}
