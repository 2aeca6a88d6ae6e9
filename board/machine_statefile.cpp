// State files ("ZV1STATE"): the board at a frame boundary, little-endian,
// exactly kStateFileBytes long:
//   header (64) | CPU record | RAM1 | RAM2 | ATA record | sound-board record
// The sound-board record is its size word and its state block. The disk
// overlay is not part of a state file and keeps its contents on load.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "board/cpu_mem.h"
#include "board/machine.h"
#include "gamedata/paths.h"
#include "gamedata/write_atomic.h"

static_assert(std::endian::native == std::endian::little);

namespace {

constexpr char kStateMagic[8] = {'Z', 'V', '1', 'S', 'T', 'A', 'T', 'E'};
constexpr uint32_t kStateVersion = 2;

struct StateHeader {
    char magic[8];
    uint32_t version;     // kStateVersion
    uint32_t one;         // always 1
    uint32_t cpu_bytes;   // sizeof(ZvCpu)
    uint32_t ram1_bytes;  // written, not compared on load
    uint32_t ram2_bytes;  // written, not compared on load
    uint8_t board[32];    // the board's record, field by field (board_in_header)
    uint32_t reserved;    // written as 0, ignored
};
static_assert(sizeof(StateHeader) == 64);
static_assert(offsetof(StateHeader, magic) == 0);
static_assert(offsetof(StateHeader, version) == 8);
static_assert(offsetof(StateHeader, one) == 12);
static_assert(offsetof(StateHeader, cpu_bytes) == 16);
static_assert(offsetof(StateHeader, ram1_bytes) == 20);
static_assert(offsetof(StateHeader, ram2_bytes) == 24);
static_assert(offsetof(StateHeader, board) == 28);
static_assert(offsetof(StateHeader, reserved) == 60);

// The board's record in a state file's header, both ways: writing puts each
// field at its offset, reading takes it from there. Each field is listed
// here once, with its place in the file.
void board_in_header(StateHeader& h, BoardState& b, bool writing) {
    uint8_t* at = reinterpret_cast<uint8_t*>(&h);
    auto field = [&](size_t offset, auto& v) {
        static_assert(std::is_trivially_copyable_v<std::remove_reference_t<decltype(v)>>);
        if (writing)
            std::memcpy(at + offset, &v, sizeof v);
        else
            std::memcpy(&v, at + offset, sizeof v);
    };
    field(28, b.scanline);
    field(32, b.frame);
    field(40, b.latch80);
    field(44, b.latch88);
    field(48, b.latch90);
    field(52, b.latch98);
    field(56, b.latchb0);
}

constexpr size_t kCpuAt = sizeof(StateHeader);
constexpr size_t kRam1At = kCpuAt + sizeof(ZvCpu);
constexpr size_t kRam2At = kRam1At + Machine::kRam1Bytes;
constexpr size_t kIdeAt = kRam2At + Machine::kRam2Bytes;
constexpr size_t kDcsAt = kIdeAt + sizeof(Ide::State);
static_assert(kCpuAt == 64 && kRam1At == 1680 && kRam2At == 525968);
static_assert(kIdeAt == 8914576 && kDcsAt == 8922812);
static_assert(kDcsAt + Dcs::state_bytes() == Machine::kStateFileBytes);

// Furthest a loaded CPU may stand from its next scanline event, and the
// sound board from the CPU's time: one frame. A state file written at a
// frame boundary is always well inside; anything further out would keep
// the board (or the sound board's catch-up) running for ages without a
// frame.
constexpr int64_t kFrameCycles = int64_t{Machine::kScanlines} * Machine::kScanlineCycles;
constexpr uint64_t kFrameDspCycles = kFrameCycles / 10;

bool header_ok(const StateHeader& h) {
    return std::memcmp(h.magic, kStateMagic, sizeof kStateMagic) == 0 && h.version == kStateVersion &&
           h.one == 1 && h.cpu_bytes == sizeof(ZvCpu);
}

bool fail(std::string* err, const char* why) {
    if (err) *err = why;
    return false;
}

// Whether a CPU record, its scanline and the sound board's time can run on.
bool timing_ok(const ZvCpu& c, int32_t line, const DcsState& d, std::string* err) {
    if (c.cycles_left > Machine::kScanlineCycles || c.cycles_left < -kFrameCycles)
        return fail(err, "ciclos de la línea fuera de rango");
    if (line < 0 || line >= Machine::kScanlines) return fail(err, "línea fuera de rango");
    uint64_t dsp_now = zv_executed(c) / 10;
    uint64_t gap = dsp_now > d.cycles ? dsp_now - d.cycles : d.cycles - dsp_now;
    if (gap > kFrameDspCycles) return fail(err, "reloj de la placa de sonido fuera de rango");
    return true;
}

// The records of a state file that are checked, read into memory. The RAM
// images are never looked at: they are read only once everything else
// passed (read_ram).
struct LoadedState {
    StateHeader header;
    BoardState board;
    ZvCpu cpu;
    std::unique_ptr<Ide::State> ide = std::make_unique<Ide::State>();
};

bool read_at(FILE* f, size_t at, void* out, size_t n) {
    return std::fseek(f, long(at), SEEK_SET) == 0 && std::fread(out, 1, n, f) == n;
}

bool read_checked(FILE* f, LoadedState& out, std::string* why) {
    // Header and CPU record, then the ATA record: a file too short to hold
    // everything up to the sound-board record ends at or before the latter.
    uint8_t head[kRam1At];
    if (!read_at(f, 0, head, sizeof head) || !read_at(f, kIdeAt, out.ide.get(), sizeof(Ide::State)))
        return fail(why, "archivo incompleto");
    std::memcpy(&out.header, head, sizeof out.header);
    if (!header_ok(out.header)) return fail(why, "cabecera");
    board_in_header(out.header, out.board, false);
    std::memcpy(&out.cpu, head + kCpuAt, sizeof out.cpu);
    if (!Ide::validate(*out.ide, why)) return false;
    // The sound board's record: looked at here, taken by Dcs::load later.
    uint32_t dcs_size = 0;
    auto d = std::make_unique<DcsState>();
    if (std::fread(&dcs_size, 4, 1, f) != 1 || dcs_size != kDcsStateSize)
        return fail(why, "tamaño del bloque de sonido");
    if (std::fread(d.get(), kDcsStateSize, 1, f) != 1) return fail(why, "archivo incompleto");
    if (!Dcs::check_state(*d, why)) return false;
    return timing_ok(out.cpu, out.board.scanline, *d, why);
}

// Both RAM images of a checked file, one after the other.
std::unique_ptr<uint8_t[]> read_ram(FILE* f, std::string* why) {
    constexpr size_t kBytes = kIdeAt - kRam1At;
    auto ram = std::make_unique_for_overwrite<uint8_t[]>(kBytes);
    if (!read_at(f, kRam1At, ram.get(), kBytes)) {
        fail(why, "archivo incompleto");
        return nullptr;
    }
    return ram;
}

}  // namespace

namespace {

// What a state file holds, wherever it comes from (the live board or a
// snapshot).
struct StateParts {
    const ZvCpu& cpu;
    const uint8_t* ram1;
    const uint8_t* ram2;
    const Ide::State& ide;
    const void* dcs;  // kDcsStateSize bytes
    BoardState board;
};

// A RAM image as pieces of a state file: runs of pages that hold more than
// zeros, and runs of zero pages as pieces of zeros (most of the RAM is
// never used, and those pages cost no writing).
void add_ram_pieces(std::vector<WritePiece>& pieces, const uint8_t* ram, size_t bytes) {
    constexpr size_t kPage = 4096;
    static const uint8_t zeros[kPage] = {};
    for (size_t at = 0; at < bytes; at += kPage) {
        const size_t n = std::min(kPage, bytes - at);
        const uint8_t* data = std::memcmp(ram + at, zeros, n) == 0 ? nullptr : ram + at;
        WritePiece& last = pieces.back();
        if (at > 0 && !last.data == !data)
            last.size += n;
        else
            pieces.push_back({data, n});
    }
}

bool write_state_file(const StateParts& s, const std::string& path, std::string* err) {
    // Header, CPU record, ATA record and the sound board's size word are
    // put together here; the RAM images and the sound board's block are
    // written from where they are.
    struct Records {
        StateHeader header;
        ZvCpu cpu;
        Ide::State ide;
        uint32_t dcs_size;
    };
    auto r = std::make_unique<Records>();
    StateHeader& h = r->header;
    h = StateHeader{};
    std::memcpy(h.magic, kStateMagic, sizeof kStateMagic);
    h.version = kStateVersion;
    h.one = 1;
    h.cpu_bytes = sizeof(ZvCpu);
    h.ram1_bytes = Machine::kRam1Bytes;
    h.ram2_bytes = Machine::kRam2Bytes;
    BoardState board = s.board;
    board_in_header(h, board, true);

    r->cpu = s.cpu;
    r->cpu.rec_depth = 0;
    r->cpu.rec_eret = 0;
    r->ide = s.ide;
    // The sound-board record as Dcs::save writes it: size word, then block.
    r->dcs_size = kDcsStateSize;

    std::vector<WritePiece> pieces = {{&r->header, sizeof h}, {&r->cpu, sizeof r->cpu}};
    add_ram_pieces(pieces, s.ram1, Machine::kRam1Bytes);
    add_ram_pieces(pieces, s.ram2, Machine::kRam2Bytes);
    pieces.push_back({&r->ide, sizeof r->ide});
    pieces.push_back({&r->dcs_size, sizeof r->dcs_size});
    pieces.push_back({s.dcs, kDcsStateSize});
    return write_atomic_as_given(path_from_utf8(path), pieces, err);
}

}  // namespace

bool Machine::save_state(const std::string& path, std::string* err) const {
    if (ram1.size() != kRam1Bytes || ram2.size() != kRam2Bytes) return fail(err, "placa sin iniciar");
    auto ide_state = std::make_unique<Ide::State>();
    ide.save(*ide_state);
    return write_state_file({cpu, ram1.data(), ram2.data(), *ide_state, &dcs.state, *this}, path, err);
}

bool Machine::save_snapshot(const Snapshot& s, const std::string& path, std::string* err) {
    if (s.ram1.size() != kRam1Bytes || s.ram2.size() != kRam2Bytes || s.dcs.size() != kDcsStateSize)
        return fail(err, "instantánea vacía");
    return write_state_file({s.cpu, s.ram1.data(), s.ram2.data(), s.ide, s.dcs.data(), s}, path, err);
}

bool Machine::state_valid(const std::string& path) {
    FILE* f = fopen_u(path_from_utf8(path), "rb");
    if (!f) return false;
    StateHeader h;
    bool ok = std::fread(&h, sizeof h, 1, f) == 1 && header_ok(h);
    ok = ok && std::fseek(f, 0, SEEK_END) == 0 && uint64_t(std::ftell(f)) == kStateFileBytes;
    std::fclose(f);
    return ok;
}

bool Machine::state_loadable(const std::string& path, std::string* err) {
    if (!state_valid(path)) return fail(err, "cabecera o tamaño");
    FILE* f = fopen_u(path_from_utf8(path), "rb");
    if (!f) return fail(err, "no se pudo abrir");
    LoadedState in;
    std::string why;
    bool ok = read_checked(f, in, &why);
    std::fclose(f);
    if (!ok && err) *err = why;
    return ok;
}

bool Machine::load_state(const std::string& path, std::string* err) {
    FILE* f = fopen_u(path_from_utf8(path), "rb");
    if (!f) return fail(err, "no se pudo abrir");
    // Everything is read and checked before the board changes. The sound
    // board's loader reads its record again and commits as it succeeds
    // (emptying its sample queue), so it comes last.
    LoadedState in;
    std::string why;
    bool ok = ram1.size() == kRam1Bytes && ram2.size() == kRam2Bytes;
    if (!ok) why = "placa sin iniciar";
    ok = ok && read_checked(f, in, &why);
    std::unique_ptr<uint8_t[]> ram;
    if (ok) ok = (ram = read_ram(f, &why)) != nullptr;
    ok = ok && std::fseek(f, long(kDcsAt), SEEK_SET) == 0 && dcs.load(f, &why);
    std::fclose(f);
    if (!ok) {
        std::fprintf(stderr, "[state] %s no es un savestate válido para esta versión\n", path.c_str());
        if (err) *err = why;
        return false;
    }
    std::memcpy(ram1.data(), ram.get(), kRam1Bytes);
    std::memcpy(ram2.data(), ram.get() + kRam1Bytes, kRam2Bytes);
    ram_written_outside();
    cpu = in.cpu;
    cpu.rec_depth = 0;
    cpu.rec_eret = 0;
    cpu.reserved1 = 0;  // reserved: zero, whatever the file holds
    ide.load(*in.ide);
    resume(in.board);
    return true;
}
