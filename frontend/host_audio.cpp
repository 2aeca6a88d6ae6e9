// Sound output: every frame the sound board's queue goes to the WAV file
// (all of it, unfiltered) and, unless paused or fast-forwarding, to the
// playback stream, whose speed keeps its backlog near the target latency.
#include <SDL.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "frontend/audio_pump.h"
#include "frontend/host.h"
#include "frontend/ini.h"
#include "gamedata/messages.h"

void Host::open_audio(const Ini& ini) {
    latency_s = std::clamp(ini.num("audio.latency_ms", 60), 20, 500) / 1000.0;
    std::string err;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        auto s = std::make_unique<AudioStream>();
        if (s->open(int(kDefaultSampleRate), &err)) {
            stream_rate = kDefaultSampleRate;
            s->set_gain(float(settings.volume) / 100.0f);
            s->resume();
            stream = std::move(s);
        }
    } else {
        err = SDL_GetError();
    }
    if (!stream) {
        std::fprintf(stderr, "[audio] no se pudo abrir la salida de audio: %s\n", err.c_str());
        return;
    }
}

void Host::close_audio() {
    stream.reset();
}

// A WAV file that cannot be created or written is told once, with the
// system's reason; the file stops at its first failed write, and the run
// goes on and fails at its end.
void Host::open_wav() {
    if (!wav.open(opts.wav, unsigned(kDefaultSampleRate))) {
        output_failed("audio", "no se pudo crear", opts.wav, system_text(errno));
        return;
    }
    if (wav.write_failed) output_failed("audio", "error al escribir", opts.wav, system_text(wav.error));
}

// The header names the board's rate: the one it has now while the run
// goes on, the last one at the end.
void Host::set_wav_rate() {
    const double rate = machine.sound_rate();
    wav.rate = rate > 0 ? unsigned(std::lround(rate)) : unsigned(kDefaultSampleRate);
}

void Host::close_wav() {
    if (!wav.is_open()) return;
    set_wav_rate();
    if (wav.close() != 0) output_failed("audio", "error al escribir", opts.wav, system_text(wav.error));
}

void Host::pump_audio() {
    size_t m = machine.take_samples(samples);
    if (m == 0) return;
    if (wav.is_open()) {
        set_wav_rate();
        if (!wav.write(samples.data(), m))
            output_failed("audio", "error al escribir", opts.wav, system_text(wav.error));
    }
    if (!stream || fast_forward || paused) return;
    feed_stream(*stream, stream_rate, machine.sound_rate(), latency_s,
                settings.audio_filter ? &lowpass : nullptr, samples.data(), m);
}
