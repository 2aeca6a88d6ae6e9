/*
 * Streams 16-bit samples to disk behind a 44-byte header that is rewritten in place as the sound
 * grows. open() resets the counters and must come before write(), which appends and refreshes the
 * header through put_header(). A failed sample write or refresh there goes through stop(), which
 * closes the stream, so a null file afterwards makes later writes return false. Call close() to
 * finish, as the destructor does not update the header.
 */
#include "frontend/wav.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "gamedata/paths.h"
#include "gamedata/write_whole.h"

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
    // The RIFF size leaves out its own first 8 bytes: 10 samples give 56 here and 20 in the data
    // size.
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
    total = since_header = 0;
    write_failed = full = false;
    error = 0;
    rate = r;
    file = fopen_output(path_from_utf8(path));
    if (!file) return false;
    std::setvbuf(file, nullptr, _IONBF, 0);
    seekable = ::lseek(fileno(file), 0, SEEK_CUR) >= 0;
    uint8_t h[kHeaderBytes] = {};
    if (seekable) wav_header(0, rate, h);
    // A failure here still returns true, with the file already closed and write_failed set.
    if (std::fwrite(h, 1, kHeaderBytes, file) != kHeaderBytes) stop(errno);
    return true;
}

bool WavWriter::put_header() {
    since_header = 0;
    if (!seekable) return true;
    uint8_t h[kHeaderBytes];
    wav_header(total, rate, h);
    if (write_whole(fileno(file), h, kHeaderBytes, 0)) return true;
    write_failed = true;
    if (error == 0) error = errno;
    return false;
}

void WavWriter::stop(int why) {
    write_failed = true;
    if (error == 0) error = why != 0 ? why : EIO;
    const int fd = fileno(file);
    struct stat st {};
    if (seekable && ::fstat(fd, &st) == 0 && uint64_t(st.st_size) >= kHeaderBytes) {
        // A write may have ended inside a sample: the file ends at the last
        // whole one, and the header counts what is there.
        const uint64_t bytes = uint64_t(st.st_size) - kHeaderBytes;
        // With 101 bytes after the header, the odd one is cut and total becomes 50.
        if (bytes % 2 != 0) (void)::ftruncate(fd, off_t(st.st_size - 1));
        total = uint32_t(std::min<uint64_t>(bytes / 2, kMaxSamples));
        uint8_t h[kHeaderBytes];
        wav_header(total, rate, h);
        (void)write_whole(fd, h, kHeaderBytes, 0);
    }
    std::fclose(file);
    file = nullptr;
}

bool WavWriter::write(const int16_t* samples, size_t count) {
    if (!file) return false;
    // total never exceeds kMaxSamples, so the subtraction cannot wrap; the surplus is dropped
    // without failing the call.
    if (count > kMaxSamples - total) {
        count = kMaxSamples - total;
        full = true;
    }
    uint8_t buf[4096];
    size_t done = 0;
    while (done < count) {
        size_t n = std::min(count - done, sizeof buf / 2);
        // Storing byte by byte keeps the file little-endian on any host.
        for (size_t i = 0; i < n; ++i) put16(buf + 2 * i, uint16_t(samples[done + i]));
        const size_t wrote = std::fwrite(buf, 2, n, file);
        total += uint32_t(wrote);
        since_header += uint32_t(wrote);
        if (wrote != n) {
            stop(errno);
            return false;
        }
        done += n;
    }
    // At least once per second of sound.
    if (since_header >= std::max(rate, 1u) && !put_header()) {
        stop(error);
        return false;
    }
    return true;
}

int WavWriter::close() {
    if (!file) return write_failed ? EOF : 0;
    // The result can be ignored because a failure sets write_failed, which decides the return
    // value.
    put_header();
    int r = std::fclose(file);
    if (r != 0 && !write_failed) {
        write_failed = true;
        error = errno;
    }
    file = nullptr;
    return write_failed ? EOF : 0;
}
