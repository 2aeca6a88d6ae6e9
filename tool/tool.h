// The data tool's commands. Output is fixed Spanish text: listings on
// standard output, errors on standard error. Each command returns the
// program's exit code.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Whole program: dispatch on the first argument.
int zv_tool_main(int argc, char** argv);

int cmd_info(const std::string& image);
int cmd_extract(const std::string& image, const std::string& output);
int cmd_sector(const std::string& image, uint32_t lba, uint32_t count);
int cmd_disasm(const std::string& file, uint32_t base, uint32_t start, uint32_t count);
int cmd_diskdiff(const std::string& a, const std::string& b, bool ranges_only);
int cmd_verify(const std::string& folder);
int cmd_import(int argc, char** argv);
// For tests: called as the import reaches each of its stages ("start",
// "scan", "report", "install", "check", "result"); null in the program.
extern void (*g_import_stage)(const char* stage);

// The data sectors of a disk given as a data folder, a CHD, an "AG" image
// or a raw image.
bool load_raw_disk(const std::string& path, std::vector<uint8_t>& bytes, std::string* err);
// One 16-byte dump line: hex bytes, then the printable characters.
void hexline(const uint8_t* bytes);
// A whole file; false when it cannot be opened or read completely.
bool read_file(const std::filesystem::path& path, std::vector<uint8_t>& bytes);
