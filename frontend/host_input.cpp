// Player input: the two words from the bindings, then the input script's
// masks, then the replay (which overrides words and test switch), then the
// recording of exactly what the game sees.
#include <SDL.h>

#include <cstdio>

#include "frontend/host.h"
#include "frontend/input.h"
#include "frontend/record.h"
#include "gamedata/input_file.h"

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

bool Host::open_input_files() {
    bool ok = true;
    // A folder named as an input file is said to be one, then ignored like
    // any file that cannot be read.
    for (const std::string* name : {&opts.input_script, &opts.replay}) {
        if (std::string why = folder_refusal(*name); !why.empty()) {
            std::fprintf(stderr, "[input] %s\n", why.c_str());
            ok = false;
        }
    }
    if (!opts.input_script.empty() && folder_refusal(opts.input_script).empty() &&
        !load_input_script(opts.input_script, &script)) {
        std::fprintf(stderr, "[input] no se pudo abrir %s\n", opts.input_script.c_str());
        ok = false;
    }
    bool record = !opts.record.empty();
    if (record && !opts.replay.empty() && same_file(opts.record, opts.replay)) {
        // Creating the recording would empty the file being replayed.
        std::fprintf(stderr, "[input] no se graba en %s: es la repetición que se reproduce\n",
                     opts.record.c_str());
        record = false;
        ok = false;
    }
    if (record) rec_file = create_recording(opts.record);
    if (!opts.replay.empty() && folder_refusal(opts.replay).empty()) replay_file = open_replay(opts.replay);
    return ok;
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
    if (rec_file) write_input_record(rec_file, {frame, in.p1, in.p2, in.test ? 1u : 0u, 0});
}
