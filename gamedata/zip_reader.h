// Reads zip archives through libzip: the entry list with the sizes and
// CRC-32s of the central directory, whole entries into memory or a file,
// and the first bytes of an entry. Error texts are fixed Spanish texts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct zip;

struct ZipEntry {
    std::string name;  // the archive's own bytes, folder part included
    uint64_t size = 0;
    uint32_t crc = 0;
};

class ZipReader {
  public:
    ZipReader() = default;
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    bool open(const std::filesystem::path& path, std::string* err);
    // Whole entry into `out`; a damaged entry is an error, never data.
    // `expected_size` (when not 0) is the only size accepted for the entry.
    bool extract(size_t index, std::vector<uint8_t>& out, std::string* err, uint64_t expected_size = 0);
    // Whole entry into a new file at `path`; an entry larger than
    // `max_bytes` (by its directory or by what it holds) is refused and no
    // file stays behind, nor on any other failure, nor when a stop is
    // requested (gamedata/stop_request.h) during the copy.
    bool extract_to_file(size_t index, const std::filesystem::path& path, std::string* err,
                         uint64_t max_bytes);
    // At most `n` leading bytes; true once the entry could be opened.
    bool read_prefix(size_t index, size_t n, std::vector<uint8_t>& out, std::string* err);

    std::vector<ZipEntry> entries;
    std::string name;

  private:
    void close();
    bool entry_ok(size_t index, std::string* err) const;
    std::string entry_label(size_t index) const;
    // True, with the message, for an entry encrypted with a password: told
    // as such, never as damaged.
    bool encrypted(size_t index, std::string* err) const;
    // Why the entry could not be opened for reading: "<entry>: <what> (reason)".
    std::string open_failure(size_t index, const char* what) const;

    zip* archive_ = nullptr;
};
