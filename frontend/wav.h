// The WAV file of --wav: 16-bit mono PCM, every sample the sound board
// produced, unfiltered. A file that can seek has a valid header from its
// first write on, brought up to date at least once per second of sound and
// at the end, so that a run cut short leaves a file that audio tools read;
// it counts only what is in the file. A pipe gets a zero header, as it
// cannot be gone back over. The first failed write stops the file: its
// header then names what it holds, and the reason is kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

struct WavWriter {
    static constexpr size_t kHeaderBytes = 44;
    // The header's 32-bit sizes end here: samples beyond it are not written.
    static constexpr uint32_t kMaxSamples = (0xFFFFFFFFu - 36) / 2;

    FILE* file = nullptr;       // unbuffered: every write reaches the file at once
    uint32_t total = 0;         // 16-bit samples in the file
    uint32_t rate = 0;          // sample rate for the header
    bool write_failed = false;  // a write failed (disk full, file size limit, I/O error)
    int error = 0;              // the system's error of that write
    bool full = false;          // samples were dropped at kMaxSamples
    bool seekable = false;      // the header is kept up to date in place
    uint32_t since_header = 0;  // samples written since the header was

    WavWriter() = default;
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;
    ~WavWriter();

    // Creates the file (UTF-8 path) and writes its header (for no samples
    // yet). False, with errno, when the file cannot be made; a header that
    // cannot be written stops the file at once (write_failed).
    bool open(const std::string& path, unsigned rate);
    bool is_open() const { return file != nullptr; }
    // Appends samples; false once any write of this file has failed (the
    // file is then closed).
    bool write(const int16_t* samples, size_t count);
    // Writes the header and closes. 0 on success (also when nothing was
    // ever open); non-zero when closing failed or any write of the file
    // failed.
    int close();

  private:
    // The header for `total` samples, in place; false with `error` set.
    bool put_header();
    // After a failed write: the header names the whole samples the file
    // holds, and the file is closed.
    void stop(int why);
};

// The 44-byte header for `total` samples at `rate`.
void wav_header(uint32_t total, uint32_t rate, uint8_t out[WavWriter::kHeaderBytes]);
