// Test rig: boots a DSP program from a real ROM set through Dcs::load_roms.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "sound/dcs.h"
#include "tests/common/test_files.h"
#include "tests/sound/dsp_asm.h"

// A folder of its own for the running test's ROM files.
inline std::filesystem::path rig_dir() {
    const auto* t = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(t->test_suite_name()) + "." + t->name();
    for (char& c : name)
        if (c == '/') c = '_';
    return test_files::temp_root() / "rig" / name;
}

// Writes the ROM set, loads it and powers the board on.
inline void rig_load(Dcs& dcs, dsp::RomSet& roms) {
    std::vector<std::string> paths;
    std::string err;
    ASSERT_TRUE(roms.write(rig_dir(), &paths, &err)) << err;
    ASSERT_TRUE(dcs.load_roms(paths, &err)) << err;
    dcs.power_on();
    dcs.reset_w(1);
}

inline std::unique_ptr<Dcs> rig_boot(const dsp::Program& p) {
    auto dcs = std::make_unique<Dcs>();
    dsp::RomSet roms;
    roms.boot(0, p.words());
    rig_load(*dcs, roms);
    return dcs;
}

// Boots `p` and runs it for `cycles` DSP cycles (programs end in IDLE).
inline std::unique_ptr<Dcs> rig_run(const dsp::Program& p, uint64_t cycles = 20000) {
    auto dcs = rig_boot(p);
    dcs->run_until(cycles);
    return dcs;
}
