// The game program's side of one game run: the board's host. It owns the
// board, the run's options and settings, the window, renderer, picture
// texture and gamepads, the sound output, the input files and what the
// frame loop keeps between frames.
//
// Where each group lives:
//   construction, start-up, shut-down, find_rom ..... host.cpp
//   frame loop, events, hotkeys, title, statistics .. host_frame.cpp
//   picture texture, scaling, scanlines, present .... host_video.cpp (CRT look: crt.h)
//   sound output and the WAV file ................... host_audio.cpp
//   player input and the input files ................ host_input.cpp
//   save-state slots and screenshots ................ host_slots.cpp
//   in-game menu and saving the settings ............ host_menu.cpp
//   online play ..................................... host_online.cpp
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "board/machine.h"
#include "frontend/audio_stream.h"
#include "frontend/crt.h"
#include "frontend/input_script.h"
#include "frontend/lowpass.h"
#include "frontend/options.h"
#include "frontend/panels.h"
#include "frontend/run_outputs.h"
#include "frontend/settings.h"
#include "frontend/wav.h"
#include "gamedata/folder_lock.h"
#include "net/net_session.h"

struct Ini;

class Host;

// Tells the player in the game's window why an online match ended, and
// returns when the notice was dismissed, the window closed or a signal came
// (Host::show_notice). Tests put their own here.
extern void (*g_show_notice)(Host& host, const std::string& text);

// How a run went, gathered in one record: the frame loop, the online
// session's end and the output files write into it, and run_game reads
// only it for the run's result (and so for the program's exit code).
struct RunOutcome {
    // Why a run that started failed (a command-line state file refused, a
    // --save-at or --screenshot not written, the last disk writes not kept);
    // empty while all is well.
    std::string error;
    // Requested output files (--record, --wav) that could not be created or
    // written, one text each; every one was told when it happened and the
    // run went on, but the run fails at its end.
    std::string output_errors;
    bool rec_failed = false;  // the recording's failure was told
    // The command line's --screenshot and --save-at files, once written.
    bool screenshot_written = false, state_written = false;
    bool net_quit_asked = false;  // the user quit while online play was starting or running
    bool net_cancelled = false;   // start-up ended because the user quit during the handshake
    // An online match that did not end as asked (the peer left or went
    // silent, a desync): the session's texts about it, one a line, already
    // told on standard error; empty otherwise.
    std::string match_lost;
    // Why the online match ended when the player did not end it (the
    // session's texts); empty otherwise. A windowed run shows it in its
    // window, or hands it to the launcher that started it.
    std::string end_notice;

    // The run failed: its reason in *why. `*told` (may be null) says
    // whether the reason was already told to the player, so that only the
    // failure itself is left to report.
    bool failed(std::string* why, bool* told) const;
};

// The in-game menu's tabs, in the order the tab bar shows them; `none`
// asks for no tab.
enum class MenuTab : int32_t { none = -1, video_audio = 0, controls = 1, game = 2, save_states = 3 };

// One save-state slot as the menu shows it.
struct SlotView {
    SDL_Texture* thumb = nullptr;
    bool valid = false;
    std::string date;
    bool refreshed = false;
};

// First entry of `dir` (one level) whose ASCII-lower-cased name contains
// `key`, as a UTF-8 path; "" when none.
std::string find_rom(const std::string& dir, const std::string& key);

// The window's notice that a sound ROM (its key, "u11") is missing and the
// game plays silent, in the current language.
std::string sound_rom_notice(const std::string& key);

// A game.ini value as a path: absolute values as they are, others appended
// to the folder of `ini_path`; normalised lexically.
std::string resolve_ini_path(const std::string& ini_path, const std::string& value);

class Host : public MachineHost {
  public:
    static constexpr uint64_t kFramePeriodNs = 16954560;
    static constexpr uint64_t kLateResetNs = 4 * kFramePeriodNs;
    static constexpr uint64_t kFlushInterval = 1800;
    static constexpr uint64_t kTitleIntervalNs = 1000000000;

    using ScriptLine = InputScriptLine;
    struct FrameStat {
        uint64_t t_start, t_presented, t_end, t_polled;
    };

    // The lock of the folder the run writes into (the data folder, or the
    // saves folder holding the overlay); declared first so that it is given
    // up only after the board's last disk write.
    FolderLock folder_lock;
    // A data folder's recorded CRC-32s of the program and the eight sound
    // ROMs, checked against the bytes the board loaded; empty otherwise.
    std::vector<std::string> data_rom_crcs;
    Machine machine;
    Options opts;
    std::array<SlotView, 10> slots{};
    std::vector<SDL_Texture*> dead_textures;
    uint64_t last_flush_frame = 0;
    uint64_t disk_failures_told = 0;  // overlay write failure episodes shown to the player
    std::vector<ScriptLine> script;
    FILE* rec_file = nullptr;
    FILE* replay_file = nullptr;
    SDL_Window* window = nullptr;
    bool owns_window = true;
    bool quit_all = false;
    bool needs_shutdown = false;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* frame_tex = nullptr;
    CrtRenderer crt;
    std::vector<SDL_GameController*> pads;
    Settings settings;
    bool paused = false, fast_forward = false, test_switch = false, f2_held = false;
    bool pace_on = true;
    bool started = false;
    std::unique_ptr<AudioStream> stream;  // audio output; null = none
    double stream_rate = 0;
    double latency_s = 0.06;
    WavWriter wav;
    LowPass lowpass;
    std::vector<int16_t> samples;
    int32_t slot = 0;
    uint64_t frame_due = 0;  // ns of monotonic_ns()
    std::vector<FrameStat> frame_stats;
    bool frame_stats_on = false;
    uint64_t title_time = 0;
    int32_t title_frames = 0;
    // What the title shows now: paused, fast-forward, and the frame.
    bool title_paused = false, title_fast = false;
    uint64_t title_frame = 0;
    std::string saves_dir = "saves";
    std::string capture_dir = "capture";
    std::string title = "Zorvath Rampart (recomp)";
    bool menu_open = false;
    MenuTab menu_tab = MenuTab::none;
    MenuTab menu_shown_tab = MenuTab::video_audio;  // tab drawn in the last menu frame
    bool menu_focus = true;
    panels::Ctx panel;
    bool popup_open = false;
    FrameAction menu_action = FrameAction::Continue;
    std::string settings_path;
    std::string shot_path;
    NetSession net;
    bool net_active = false;
    std::string net_status;
    std::string missing_sound_rom;   // the first sound ROM key without a file ("" = all found)
    std::string net_wait_shown;      // the status text the window shows while connecting
    uint64_t net_wait_drawn_ns = 0;  // when it was drawn
    std::string net_notes;           // the session's texts since the match began, one a line
    // The notice drawn over the picture while show_notice waits ("" none).
    std::string notice_text;
    RunOutcome outcome;
    // A failure that makes the run fail at its end (joined to the earlier
    // ones with "; ").
    void fail_run(const std::string& why);

    Host();
    ~Host() override = default;
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Start-up and shut-down (host.cpp).
    bool init(const Ini& ini, const Options& opts, std::string* err, SDL_Window* window,
              SDL_Renderer* renderer);
    void shutdown();

    // Frame loop (host_frame.cpp).
    FrameAction on_vblank(const uint16_t* frame, InputFrame& in) override;
    void handle_event(const SDL_Event& e, FrameAction& action);
    // Counts one frame and refreshes the title.
    void update_title(uint64_t frame, uint64_t now_ns);
    // Rewrites the title once a second, and at once when the game is paused,
    // resumed or run fast (Tab).
    void refresh_title(uint64_t frame, uint64_t now_ns);
    // The title for `frame` at `fps` frames a second (below 0: no rate).
    std::string title_text(uint64_t frame, double fps) const;
    void report_frame_stats();

    // Video (host_video.cpp).
    void apply_video();
    void present(const uint16_t* frame);
    // While online play connects, before any picture: the status line and
    // how to cancel (Esc) in the window; draw_net_wait draws them inside the
    // interface layer's frame bracket.
    void present_net_wait();
    void draw_net_wait() const;

    // Sound output (host_audio.cpp), player input and input files (host_input.cpp).
    void open_audio(const Ini& ini);
    void close_audio();
    void open_wav();
    void set_wav_rate();
    void close_wav();
    void pump_audio();
    uint32_t poll_player(int player);
    bool load_script(std::string* err);
    void open_input_files();
    void apply_input_files(uint64_t frame, InputFrame& in);
    // Closes the recording at shut-down; a failed last write is told.
    void close_recording();
    // The inputs the game reads after frame `frame`: both players, F2, the
    // test switch, then the input files.
    void fill_inputs(uint64_t frame, InputFrame& in);
    // After a load: the replay goes on from the record of the loaded frame.
    void seek_replay(uint64_t frame);

    // Slots and screenshots (host_slots.cpp).
    void save_slot(int index);
    // True when the slot's file passed the whole check and its load was
    // requested (action 1).
    bool load_slot(int index, FrameAction& action);
    void refresh_slot(int index);
    void free_slots();
    void free_dead_textures();
    std::string state_path(int index) const;
    std::string thumb_path(int index) const;
    // 320x240 PNG (name ending in ".png", any case) or BMP of `pixels`
    // through write_atomic (the last frame: `machine.last_frame()`). False
    // (after a "[ui]" line) when it could not be written.
    static bool save_screenshot(const uint16_t* pixels, const std::string& path, std::string* err = nullptr);
    // F12: the last frame as a PNG in the saves folder, under a name that no
    // earlier file holds (shot_<frame>.png, else shot_<frame>_2.png, _3 ...),
    // with a notice of where it went. Returns the path, "" when nothing was
    // written.
    std::string save_screenshot_key();
    // A state file worth handing to the board: openable, of the right kind
    // and size; false with the reason otherwise.
    static bool state_file_ok(const std::string& path, std::string* err);

    // Menu (host_menu.cpp).
    void menu_event(const SDL_Event& e, FrameAction& action);
    void menu_draw();
    void slots_tab(FrameAction& action);
    // Opens the menu (F10, the guide button); false, and nothing opened,
    // when the interface layer is not up.
    bool open_menu();
    void autosave_settings();

    // Online play (host_online.cpp).
    bool start_net(std::string* err);
    FrameAction net_vblank(const uint16_t* frame, InputFrame& in);
    uint32_t net_poll(int player, uint64_t frame);
    bool net_pump_events();
    void net_present(const uint16_t* pixels);
    void net_pace(double x);
    void net_audio(bool play);
    void net_show_status(const char* text);
    // --save-at and --screenshot in a match: written from their frame once
    // its inputs are final, so both sides write the same files.
    void net_save_final_outputs();
    // The match has ended: its summary line, the session stopped, and how
    // it ended noted in the outcome (and told in the window).
    void net_ended();
    // The end of a match in the game's window: the last picture with `text`
    // over it until a key, a click or a gamepad button, closing the window,
    // or a signal (which also ends the program, as everywhere).
    void show_notice(const std::string& text);
    void draw_notice();

  private:
    bool init_files(const Ini& ini, std::string* err, MachinePaths* paths);
    std::vector<RunInput> command_line_inputs(const Ini& ini) const;
    bool outputs_free(const std::vector<RunInput>& inputs, const std::string& data, std::string* err) const;
    void find_sound_roms(const std::string& sound_dir, MachinePaths* paths, bool tell);
    bool init_data_files(const std::vector<RunInput>& inputs, std::string* err, MachinePaths* paths);
    bool init_window(const Ini& ini, std::string* err, SDL_Window* given_window,
                     SDL_Renderer* given_renderer);
    void open_pad(int device_index);
    void run_test_hooks(uint64_t frame_no, const uint16_t* frame, FrameAction& action);
    // A requested output file that failed: its line now, once per file, and
    // the run's failure at its end.
    void output_failed(const char* tag, const char* what, const std::string& path, const std::string& why);
    void recording_failed(const char* what);
    // At the end of a run: a --screenshot or --save-at file that was never
    // written makes the run a failure.
    void check_requested_files();
    void menu_shots(uint64_t frame_no, const uint16_t* frame);
};
