// State files ("ZV1STATE") loaded into a running board of the test
// cartridge with Machine::load_state, and checked with state_valid.
//
// The input is a state file without its two RAM images (the only parts
// that are copied and never looked at): header and CPU record, then the ATA
// and sound-board records, then anything that follows the file's end. The
// target puts the RAM of a state the board saved itself in between; an
// input that stops inside the first part gives a file cut there.
//
// A refused file leaves the whole board as it was. An accepted one is on
// the board byte for byte, the board runs on from it to its next frame,
// and the state it saves there loads again.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzz_board.h"

namespace {

constexpr size_t kCpuAt = 64;
constexpr size_t kRamAt = kCpuAt + sizeof(ZvCpu);
constexpr size_t kIdeAt = kRamAt + Machine::kRam1Bytes + Machine::kRam2Bytes;
constexpr size_t kHead = kRamAt;  // input bytes before the RAM

bool same(const void* a, const void* b, size_t n) {
    return std::memcmp(a, b, n) == 0;
}

struct Rig {
    fuzz::CartBoard board{3};
    std::vector<uint8_t> saved;  // the state file the board wrote at start
    std::string path = (fuzz::scratch() / "in.state").string();
    std::string again = (fuzz::scratch() / "again.state").string();

    Rig() {
        std::string err;
        if (!board.m.save_state(path, &err)) {
            std::fprintf(stderr, "fuzz: save_state: %s\n", err.c_str());
            std::exit(2);
        }
        saved = fuzz::read_file(path);
        fuzz::fs::remove(path);  // made anew by the first input, with holes
        find_ram_pages();
    }

    // Writes the state file the input stands for and returns its size. The
    // RAM images stay in the file from one input to the next (8 MiB not
    // written again), unless a short input cut them off; their pages of
    // zeros are left as holes, which read back as zeros and cheaper than
    // written pages.
    bool ram_in_file = false;
    size_t write_input(const uint8_t* data, size_t size) {
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0644);
        FUZZ_CHECK(fd >= 0);
        size_t total = size < kHead ? size : size + (kIdeAt - kRamAt);
        bool ok = ::ftruncate(fd, off_t(total)) == 0;
        if (size < kHead) {
            ok = ok && put(fd, data, size, 0);
            ram_in_file = false;
        } else {
            ok = ok && put(fd, data, kHead, 0);
            if (!ram_in_file) ok = ok && put_ram(fd);
            ok = ok && put(fd, data + kHead, size - kHead, kIdeAt);
            ram_in_file = true;
        }
        FUZZ_CHECK(ok && ::close(fd) == 0);
        return total;
    }

    static bool put(int fd, const uint8_t* p, size_t n, size_t at) {
        return ::pwrite(fd, p, n, off_t(at)) == ssize_t(n);
    }

    // The saved RAM images into a file whose RAM part reads as zeros (it
    // was just made longer): only the file pages that hold more than zeros.
    bool put_ram(int fd) const {
        for (const auto& [from, to] : ram_pages)
            if (!put(fd, saved.data() + from, to - from, from)) return false;
        return true;
    }

    // Those pages: byte ranges of the file within its RAM part.
    std::vector<std::pair<size_t, size_t>> ram_pages;

    void find_ram_pages() {
        constexpr size_t kPage = 4096;
        static const uint8_t zeros[kPage] = {};
        for (size_t page = kRamAt / kPage * kPage; page < kIdeAt; page += kPage) {
            const size_t from = std::max(page, kRamAt), to = std::min(page + kPage, kIdeAt);
            if (!same(saved.data() + from, zeros, to - from)) ram_pages.emplace_back(from, to);
        }
    }
};

Rig& rig() {
    static Rig* r = new Rig;
    return *r;
}

// Whether the board still holds `s` (the disk overlay is not in state files).
bool board_is(const Machine& m, const Machine::Snapshot& s) {
    static Ide::State ide;
    m.ide.save(ide);
    return same(&m.cpu, &s.cpu, sizeof s.cpu) && std::ranges::equal(m.ram1, s.ram1) &&
           std::ranges::equal(m.ram2, s.ram2) && same(&m.dcs.state, s.dcs.data(), kDcsStateSize) &&
           same(&ide, &s.ide, sizeof ide) && static_cast<const BoardState&>(m) == s;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    rig();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Rig& r = rig();
    Machine& m = r.board.m;
    const size_t file_size = r.write_input(data, size);
    const bool valid = Machine::state_valid(r.path);
    FUZZ_CHECK(!valid || file_size == Machine::kStateFileBytes);
    const size_t queued = m.dcs.queued_samples();
    std::string err;
    if (!m.load_state(r.path, &err)) {
        FUZZ_CHECK(!err.empty());
        FUZZ_CHECK(board_is(m, r.board.base));
        FUZZ_CHECK(m.dcs.queued_samples() == queued);
        return 0;
    }
    FUZZ_CHECK(valid);
    // What the file holds is what the board holds.
    ZvCpu cpu;
    std::memcpy(&cpu, data + kCpuAt, sizeof cpu);
    cpu.rec_depth = 0;
    cpu.rec_eret = 0;
    cpu.reserved1 = 0;  // the board keeps its reserved byte zero
    FUZZ_CHECK(same(&m.cpu, &cpu, sizeof cpu));
    FUZZ_CHECK(same(m.ram1.data(), r.saved.data() + kRamAt, Machine::kRam1Bytes));
    FUZZ_CHECK(same(&m.dcs.state, data + size - kDcsStateSize, kDcsStateSize));

    // The board runs on from it, and what it saves then loads again.
    r.board.run_to(m.frame + 1);
    FUZZ_CHECK(m.save_state(r.again, &err));
    err.clear();
    FUZZ_CHECK(Machine::state_valid(r.again));
    if (!m.load_state(r.again, &err))
        std::fprintf(stderr, "fuzz: its own state is refused: %s\n", err.c_str());
    FUZZ_CHECK(err.empty());

    m.restore(r.board.base);
    FUZZ_CHECK(board_is(m, r.board.base));
    return 0;
}
