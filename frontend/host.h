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
#include "frontend/settings.h"
#include "frontend/wav.h"
#include "gamedata/folder_lock.h"
#include "net/net_session.h"

struct Ini;

// Shows `text` in an information box over `window` (SDL's simple message
// box; it returns when the player has read it). Tests put their own here.
extern void (*g_show_message)(SDL_Window* window, const std::string& text);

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
    bool net_quit_asked = false;  // the user quit while online play was starting or running
    bool net_cancelled = false;   // start-up ended because the user quit during the handshake
    bool net_pump_ended = false;  // the match ended here: a quit, a signal or the frame limit
    std::string net_notes;        // the session's texts since the match began, one a line
    // Why the online match ended when the player did not end it (the
    // session's texts); empty otherwise. A windowed run shows it in a box,
    // or hands it to the launcher that started it.
    std::string end_notice;
    // Why a run that started failed (a command-line state file refused, a
    // --save-at or --screenshot not written, the last disk writes not kept);
    // empty while all is well.
    std::string run_error;
    // The command line's --screenshot and --save-at files, once written.
    bool screenshot_written = false, state_written = false;
    // Requested output files (--record, --wav) that could not be created or
    // written, one text each; every one was told when it happened and the
    // run went on, but the run fails at its end.
    std::string output_errors;
    bool rec_failed = false;  // the recording's failure was told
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
    void update_title(uint64_t frame, uint64_t now_ns);
    void report_frame_stats();

    // Video (host_video.cpp).
    void apply_video();
    void present(const uint16_t* frame);

    // Sound output (host_audio.cpp), player input and input files (host_input.cpp).
    void open_audio(const Ini& ini);
    void close_audio();
    void open_wav();
    void close_wav();
    void pump_audio();
    uint32_t poll_player(int player);
    bool open_input_files();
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
    void net_save_final_state();

  private:
    bool init_files(const Ini& ini, std::string* err, MachinePaths* paths);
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
