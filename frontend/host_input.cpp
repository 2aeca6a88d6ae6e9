// Player input: the two words from the bindings, then the input script's
// masks, then the replay (which overrides words and test switch), then the
// recording of exactly what the game sees. A recording that cannot be
// created or written is told once; the run goes on and fails at its end.
#include <SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "frontend/host.h"
#include "frontend/input.h"
#include "frontend/record.h"
#include "gamedata/input_file.h"
#include "gamedata/messages.h"
#include "gamedata/set_err.h"

uint32_t Host::poll_player(int player) {
    const PlayerControls& c = settings.players[size_t(player)];
    const uint8_t* keys = nullptr;
    int key_count = 0;
    if (!opts.headless && c.device != 2) keys = SDL_GetKeyboardState(&key_count);
    PadReading reading;
    const PadReading* pad = nullptr;
    int g = c.pad_index;
    if (c.device != 1 && g >= 0 && g < int(pads.size()) && pads[size_t(g)]) {
        reading = read_pad(pads[size_t(g)]);
        pad = &reading;
    }
    return player_word(c, settings.deadzone, keys, key_count, pad);
}

// A script that is missing, unreadable or no regular file (a folder, a
// pipe, a device) ends the start-up: an automated run without its inputs
// would report a result it never played.
bool Host::load_script(std::string* err) {
    if (opts.input_script.empty()) return true;
    if (std::string why = input_refusal(opts.input_script); !why.empty()) {
        set_err(err, "no se pudo usar el guion de entradas: " + why);
        return false;
    }
    return load_input_script(opts.input_script, &script, err);
}

void Host::open_input_files() {
    // The script, the replay and the recording were checked before the run
    // (init).
    if (!opts.record.empty()) {
        rec_file = create_recording(opts.record);
        if (!rec_file) recording_failed("no se pudo crear");
    }
    if (!opts.replay.empty()) replay_file = open_replay(opts.replay);
}

void Host::recording_failed(const char* what) {
    const std::string why = system_text(errno);
    if (rec_file) std::fclose(rec_file);
    rec_file = nullptr;
    if (outcome.rec_failed) return;
    outcome.rec_failed = true;
    output_failed("input", what, opts.record, why);
}

void Host::close_recording() {
    if (!rec_file) return;
    const bool ok = std::fflush(rec_file) == 0 && !std::ferror(rec_file);
    const bool closed = std::fclose(rec_file) == 0;
    rec_file = nullptr;
    if (!ok || !closed) recording_failed("error al escribir");
}

void Host::fill_inputs(uint64_t frame, InputFrame& in) {
    in.p1 = poll_player(0);
    in.p2 = poll_player(1);
    if (f2_held) in.p1 &= ~(1u << 12);
    in.test = test_switch ? 1 : 0;
    apply_input_files(frame, in);
}

void Host::seek_replay(uint64_t frame) {
    if (replay_file) seek_input_record(replay_file, frame);
}

void Host::apply_input_files(uint64_t frame, InputFrame& in) {
    apply_input_script(script, frame, in.p1, in.p2);
    if (replay_file) {
        InputRecord r;
        if (read_input_record(replay_file, &r)) {
            in.p1 = r.p1;
            in.p2 = r.p2;
            in.test = r.test != 0 ? 1 : 0;
        } else {
            std::fclose(replay_file);
            replay_file = nullptr;
            std::fprintf(stderr, "[input] fin de la repetición\n");
        }
    }
    if (rec_file && !write_input_record(rec_file, {frame, in.p1, in.p2, in.test ? 1u : 0u, 0}))
        recording_failed("error al escribir");
}
