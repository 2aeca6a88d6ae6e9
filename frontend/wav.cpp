#include "frontend/wav.h"

#include <algorithm>
#include <cstring>

#include "gamedata/paths.h"

namespace {

void put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void put32(uint8_t* p, uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}

}  // namespace

void wav_header(uint32_t total, uint32_t rate, uint8_t h[WavWriter::kHeaderBytes]) {
    std::memcpy(h, "RIFF", 4);
    put32(h + 4, total * 2 + 36);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 1);
    put16(h + 22, 1);
    put32(h + 24, rate);
    put32(h + 28, rate * 2);
    put16(h + 32, 2);
    put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, total * 2);
}

WavWriter::~WavWriter() {
    if (file) std::fclose(file);
}

bool WavWriter::open(const std::string& path, unsigned r) {
    if (file) close();
    total = 0;
    write_failed = full = false;
    rate = r;
    file = fopen_output(path_from_utf8(path));
    if (!file) return false;
    static const uint8_t zero[kHeaderBytes] = {};
    if (std::fwrite(zero, 1, kHeaderBytes, file) != kHeaderBytes) write_failed = true;
    return true;
}

bool WavWriter::write(const int16_t* samples, size_t count) {
    if (!file) return false;
    if (count > kMaxSamples - total) {
        count = kMaxSamples - total;
        full = true;
    }
    uint8_t buf[4096];
    size_t done = 0;
    while (done < count) {
        size_t n = std::min(count - done, sizeof buf / 2);
        for (size_t i = 0; i < n; ++i) put16(buf + 2 * i, uint16_t(samples[done + i]));
        size_t wrote = std::fwrite(buf, 2, n, file);
        total += uint32_t(wrote);
        if (wrote != n) {
            write_failed = true;
            break;
        }
        done += n;
    }
    return !write_failed;
}

int WavWriter::close() {
    if (!file) return 0;
    uint8_t h[kHeaderBytes];
    wav_header(total, rate, h);
    if (std::fflush(file) != 0) write_failed = true;
    if (std::fseek(file, 0, SEEK_SET) != 0 || std::fwrite(h, 1, kHeaderBytes, file) != kHeaderBytes)
        write_failed = true;
    int r = std::fclose(file);
    file = nullptr;
    if (r == 0 && write_failed) r = EOF;
    return r;
}
