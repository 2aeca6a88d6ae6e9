// Options of one game run and the zv1 command line that produces them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "net/net_config.h"

// What a game run is: a local game, one side of an online match, or the
// rollback engine tried out locally without a network.
enum class NetMode : int32_t { local = 0, host = 1, guest = 2, rollback_test = 3 };

struct Options {
    bool from_launcher = false;  // the in-game menu then offers to go back to the launcher
    std::string config = "game.ini";
    std::string data;  // data folder; when set, the game files come from its library
    bool interp = false;
    bool capture = false;
    bool headless = false;
    int64_t frames = -1;  // quit when the frame counter reaches this; -1 = no limit
    int64_t screenshot_frame = -1;
    std::string screenshot = "screenshot.bmp";
    std::string load;
    std::string record;
    std::string replay;
    std::string input_script;
    std::string wav;
    int64_t save_at_frame = -1;
    std::string save_at;
    NetMode net_mode = NetMode::local;
    NetConfig net;
};

// What main does with its command line.
struct CommandLine {
    enum Kind { kRun, kLauncher, kUsageOk, kUsageFail, kFail };
    Kind kind = kRun;
    Options opts;
    int64_t sessions = 1;
    std::string launcher_data;  // data folder for the launcher
    // For kFail: the line to print on standard error; for kUsageFail: the
    // line naming the unknown option, printed before the usage text.
    std::string message;
    // Lines said before a run: values the program limited (the input delay
    // to 8, the rollback depth to 14) and the value it uses instead.
    std::vector<std::string> notes;
    bool config_given = false;  // --config was on the command line
};

// Parses the arguments (program name first) without touching the file system.
CommandLine parse_command_line(const std::vector<std::string>& args);

// The usage text, every line ended by "\n".
const char* usage_text();
void usage();

// Replaces a config path that does not exist by the first of: the data
// folder's config/game.ini (when `data` is not empty), game.ini beside the
// program or up to two folders above it; unchanged when none exists.
std::string find_config(const std::string& config, const std::string& data = "");

// Screenshot name of run i of several: parent / (stem + "_" + i + extension).
std::string session_screenshot(const std::string& name, int64_t i);

// A whole decimal number: an optional '-' and digits, nothing else, within
// 64 bits; false otherwise.
bool read_whole_decimal(const std::string& text, int64_t* value);
