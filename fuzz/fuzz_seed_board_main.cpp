// Seeds of the board-record targets, from the test cartridge: states the
// board saves at a few frames, in the form fuzz_state takes (the file
// without its RAM images), the sound-board records inside them, and ATA
// records with short scripts of register steps.
//
//   fuzz_seed_board OUT_DIR
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_board.h"

namespace {

constexpr size_t kRamAt = 64 + sizeof(ZvCpu);
constexpr size_t kIdeAt = kRamAt + Machine::kRam1Bytes + Machine::kRam2Bytes;
constexpr size_t kDcsAt = kIdeAt + sizeof(Ide::State);
constexpr size_t kFields = offsetof(Ide::State, buffer);

std::vector<uint8_t> cut(const std::vector<uint8_t>& f, size_t from, size_t to) {
    return {f.begin() + long(from), f.begin() + long(to)};
}

// Register steps of fuzz_ide: kind, register, value.
std::vector<uint8_t> steps(std::initializer_list<uint8_t> s) {
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seed_board OUT_DIR\n");
        return 2;
    }
    namespace fs = std::filesystem;
    const fs::path out = argv[1];
    for (const char* t : {"state", "dcs_state", "ide"}) {
        fs::remove_all(out / t);
        fs::create_directories(out / t);
    }
    fuzz::CartBoard board(1);
    const std::vector<uint8_t> read_sectors =
        steps({3, 6, 0x02, 1, 6, 0xE0, 1, 2, 4, 1, 3, 0, 1, 7, 0x20, 4, 40, 0, 5, 0, 0, 0, 7, 0});
    const std::vector<uint8_t> write_sectors =
        steps({1, 2, 2, 1, 3, 5, 1, 6, 0xE0, 1, 7, 0x30, 5, 0, 3, 4, 40, 0, 5, 0, 9, 4, 40, 0, 0, 7, 0});
    const std::vector<uint8_t> identify =
        steps({1, 7, 0xEC, 4, 40, 0, 5, 0, 0, 1, 2, 8, 1, 7, 0xC6, 4, 40, 0});
    for (uint64_t frame : {1, 3, 12}) {
        board.run_to(frame);
        const std::string name = "frame" + std::to_string(frame);
        const std::string path = (out / "state" / (name + ".state")).string();
        std::string err;
        if (!board.m.save_state(path, &err)) {
            std::fprintf(stderr, "fuzz_seed_board: %s\n", err.c_str());
            return 1;
        }
        std::vector<uint8_t> file = fuzz::read_file(path);
        fs::remove(path);
        std::vector<uint8_t> compact = cut(file, 0, kRamAt);
        std::vector<uint8_t> tail = cut(file, kIdeAt, file.size());
        compact.insert(compact.end(), tail.begin(), tail.end());
        fuzz::write_file(out / "state" / name, compact);
        fuzz::write_file(out / "dcs_state" / name, cut(file, kDcsAt, file.size()));
        std::vector<uint8_t> ide = cut(file, kIdeAt, kIdeAt + kFields);
        for (const auto& [script, s] : {std::pair{"read", &read_sectors}, std::pair{"write", &write_sectors},
                                        std::pair{"identify", &identify}}) {
            std::vector<uint8_t> seed = ide;
            seed.insert(seed.end(), s->begin(), s->end());
            fuzz::write_file(out / "ide" / (name + "_" + script), seed);
        }
    }
    // A running timer a few expiries before its expiry count is folded into
    // its start cycle, with TCOUNT below TPERIOD.
    {
        std::vector<uint8_t> file = fuzz::read_file(out / "dcs_state" / "frame12");
        auto st = std::make_unique<DcsState>();
        std::memcpy(st.get(), file.data() + 4, kDcsStateSize);
        st->timer_on = 1;
        st->tscale = 1;
        st->tperiod = 11;
        st->tcount = 5;
        st->tfired = kDcsTimerRebase - 3;
        st->tstart = 0;
        st->next_timer = uint64_t(st->tfired) * 12 + 6;
        st->cycles = st->next_timer - 100;
        if (st->next_pump != kDcsNever) {
            const uint64_t shift = st->cycles - (st->next_pump < st->cycles ? st->next_pump : st->cycles);
            st->next_pump += shift;
            st->pump_pos += shift << 8;
        }
        std::memcpy(file.data() + 4, st.get(), kDcsStateSize);
        fuzz::write_file(out / "dcs_state" / "timer_fold", file);
    }
    return 0;
}
