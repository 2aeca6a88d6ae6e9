// Board services the front end calls that come with later board pieces:
// state files, call capture, compiled-code set-up and statistics. Until
// those pieces exist the definitions in board_services_stub.cpp stand in
// (weak symbols, so the board's own definitions win once they are built).
#pragma once

#include <cstdint>
#include <string>

class Machine;

// Compiled guest functions on or off for this run.
void zv_rec_init(bool enabled);
// Calls that went to compiled functions, and calls that were interpreted.
uint64_t zv_rec_stat_rec_calls();
uint64_t zv_rec_stat_interp_calls();
// Prints the instruction statistics gathered while g_opstats_on.
void zv_opstats_dump();
// Records call targets from now on.
void zv_enable_call_capture();

// Writes the board's state file; false with a message when it cannot.
bool machine_save_state(Machine& m, const std::string& path, std::string* err);
// The file at `path` is a state file this board can load.
bool machine_state_valid(const std::string& path);
// Dumps the call capture into `dir`.
bool machine_dump_capture(Machine& m, const std::string& dir);

// First frame and end frame (exclusive) of the statistics window; -1 in
// g_ops_from means statistics off.
extern int64_t g_ops_from;
extern int64_t g_ops_to;
