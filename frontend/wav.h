// The WAV file of --wav: 16-bit mono PCM, every sample the sound board
// produced, unfiltered. The 44-byte header is written when the file is
// closed; until then it is zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

struct WavWriter {
    static constexpr size_t kHeaderBytes = 44;
    // The header's 32-bit sizes end here: samples beyond it are not written.
    static constexpr uint32_t kMaxSamples = (0xFFFFFFFFu - 36) / 2;

    FILE* file = nullptr;
    uint32_t total = 0;         // 16-bit samples written
    uint32_t rate = 0;          // sample rate for the header
    bool write_failed = false;  // a write came short (disk full, I/O error)
    bool full = false;          // samples were dropped at kMaxSamples

    WavWriter() = default;
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;
    ~WavWriter();

    // Creates the file (UTF-8 path) with a zero placeholder header.
    bool open(const std::string& path, unsigned rate);
    bool is_open() const { return file != nullptr; }
    // Appends samples; false once any write of this file has failed.
    bool write(const int16_t* samples, size_t count);
    // Writes the header and closes. 0 on success (also when nothing was
    // open); non-zero when closing failed or any write of the file failed.
    int close();
};

// The 44-byte header for `total` samples at `rate`.
void wav_header(uint32_t total, uint32_t rate, uint8_t out[WavWriter::kHeaderBytes]);
