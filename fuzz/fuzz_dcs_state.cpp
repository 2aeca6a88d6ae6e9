// The sound board's state record (a u32 size, then the 13,976-byte block)
// as state files carry it: Dcs::check_state on the block and Dcs::load on
// the record, into a board booted from the cartridge's sound ROMs.
//
// A refused record leaves the board as it was (block and sample queue).
// An accepted one is the board's block; the board runs on from it for a
// while, and where it then stands passes the same check and saves a record
// that loads again.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_util.h"
#include "sound/dcs.h"

namespace {

// DSP cycles run from an accepted block: two 10 ms ticks of the game.
constexpr uint64_t kRunCycles = 200000;

struct Rig {
    Dcs dcs;
    DcsState base;

    Rig() {
        std::vector<std::string> roms;
        for (const char* key : {"u10", "u11", "u12", "u13", "u33", "u34", "u35", "u36"})
            roms.push_back(fuzz::cart_path(std::string("sound/") + key + ".bin"));
        std::string err;
        if (!dcs.load_roms(roms, &err)) {
            std::fprintf(stderr, "fuzz: the cartridge's sound ROMs do not load: %s\n", err.c_str());
            std::exit(2);
        }
        dcs.sound_enabled = true;
        dcs.power_on();
        dcs.run_until(kRunCycles);
        base = dcs.state;
    }
};

Rig& rig() {
    static Rig* r = new Rig;
    return *r;
}

// Loads a record from a file, as the state-file reader does.
bool load_from(Dcs& dcs, const uint8_t* bytes, size_t size, std::string* err) {
    const std::string path = (fuzz::scratch() / "sound.rec").string();
    fuzz::write_file(path, bytes, size);
    FILE* f = std::fopen(path.c_str(), "rb");
    FUZZ_CHECK(f != nullptr);
    bool ok = dcs.load(f, err);
    std::fclose(f);
    return ok;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    rig();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Rig& r = rig();
    Dcs& dcs = r.dcs;
    bool checked = false;
    auto block = std::make_unique<DcsState>();
    if (size >= Dcs::state_bytes()) {
        std::memcpy(block.get(), data + 4, kDcsStateSize);
        checked = Dcs::check_state(*block);
    }
    uint32_t word = 0;
    if (size >= 4) std::memcpy(&word, data, 4);

    const size_t queued = dcs.queued_samples();
    std::string err;
    if (!load_from(dcs, data, size, &err)) {
        FUZZ_CHECK(!err.empty());
        FUZZ_CHECK(!(checked && word == kDcsStateSize));
        FUZZ_CHECK(std::memcmp(&dcs.state, &r.base, kDcsStateSize) == 0);
        FUZZ_CHECK(dcs.queued_samples() == queued);
        return 0;
    }
    FUZZ_CHECK(checked && word == kDcsStateSize);
    FUZZ_CHECK(std::memcmp(&dcs.state, block.get(), kDcsStateSize) == 0);
    FUZZ_CHECK(dcs.queued_samples() == 0);

    dcs.run_until(dcs.state.cycles + kRunCycles);
    err.clear();
    if (!Dcs::check_state(dcs.state, &err))
        std::fprintf(stderr, "fuzz: the board ran into: %s\n", err.c_str());
    FUZZ_CHECK(err.empty());
    const std::string saved = (fuzz::scratch() / "saved.rec").string();
    FILE* f = std::fopen(saved.c_str(), "wb");
    FUZZ_CHECK(f != nullptr);
    dcs.save(f);
    std::fclose(f);
    std::vector<uint8_t> record = fuzz::read_file(saved);
    FUZZ_CHECK(record.size() == Dcs::state_bytes());
    FUZZ_CHECK(load_from(dcs, record.data(), record.size(), &err));

    dcs.state = r.base;
    dcs.drop_samples();
    dcs.forget_idle_candidate();
    return 0;
}
