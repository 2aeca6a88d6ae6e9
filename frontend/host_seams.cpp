// Sound output, player input and the input files, in their least form:
// no audio device and no WAV file (the board's samples are pulled and
// dropped), both players idle (all lines high), no script, recording or
// replay. The audio and input pieces replace this file as a whole.
#include <cstdio>

#include "frontend/host.h"
#include "frontend/ini.h"

void Host::open_audio(const Ini&) {}

void Host::close_audio() {}

void Host::open_wav() { std::fprintf(stderr, "[audio] no se pudo crear %s\n", opts.wav.c_str()); }

void Host::close_wav() {}

void Host::pump_audio() {
    samples.resize(machine.dcs.queued_samples());
    if (!samples.empty()) machine.dcs.pull_samples(samples.data(), samples.size());
    samples.clear();
}

uint32_t Host::poll_player(int) { return 0xFFFFFFFF; }

bool Host::open_input_files() { return true; }

void Host::apply_input_files(uint64_t, InputFrame&) {}
