// The WAV file: its header read back by Python's wave module, the samples
// in order, and write errors that reach the caller.
#include "frontend/wav.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "tests/common/file_size_limit.h"
#include "tests/common/test_files.h"

namespace fs = std::filesystem;
using test_files::read_text;

namespace {

TEST(WavWriter, HeaderAndSamplesReadBackByPython) {
    fs::path p = test_files::temp_root() / "zv_wav.wav";
    WavWriter w;
    ASSERT_TRUE(w.open(p.string(), 31250));
    std::vector<int16_t> s = {0, 1, -1, 32767, -32768, 0x1234};
    ASSERT_TRUE(w.write(s.data(), s.size()));
    ASSERT_TRUE(w.write(s.data(), 2));
    w.rate = 24000;  // the header names the rate at closing
    EXPECT_EQ(w.close(), 0);
    std::string bytes = read_text(p);
    ASSERT_EQ(bytes.size(), 44u + 16u);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    std::string cmd =
        "python3 -c \"import wave,sys,struct; w=wave.open(sys.argv[1]); "
        "f=w.readframes(99); assert (w.getnchannels(),w.getsampwidth(),w.getframerate(),w.getnframes())"
        "==(1,2,24000,8), w.getparams(); "
        "assert struct.unpack('<8h',f)==(0,1,-1,32767,-32768,0x1234,0,1), f\" " +
        p.string();
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    fs::remove(p);
}

uint32_t le32(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}

// The header is valid from the first write on and counts what the file
// holds at least once a second of sound, so that the file of a run that
// never closed it reads as a WAV file.
TEST(WavWriter, UnclosedFileHasAValidHeaderAndCloseWithoutFileIsZero) {
    fs::path p = test_files::temp_root() / "zv_wav0.wav";
    {
        WavWriter w;
        EXPECT_EQ(w.close(), 0);
        ASSERT_TRUE(w.open(p.string(), 31250));
        std::string bytes = read_text(p);
        ASSERT_EQ(bytes.size(), 44u);
        uint8_t empty[44];
        wav_header(0, 31250, empty);
        EXPECT_EQ(bytes, std::string(reinterpret_cast<const char*>(empty), 44));
        std::vector<int16_t> s(31249, 5);
        ASSERT_TRUE(w.write(s.data(), s.size()));
        bytes = read_text(p);
        EXPECT_EQ(bytes.size(), 44u + 2 * 31249);  // every write reaches the file at once
        EXPECT_EQ(le32(bytes, 40), 0u);            // less than a second: the header waits
        ASSERT_TRUE(w.write(s.data(), 2));
        bytes = read_text(p);
        EXPECT_EQ(le32(bytes, 40), 2u * 31251);
        EXPECT_EQ(le32(bytes, 4), 2u * 31251 + 36);
        std::string cmd =
            "python3 -c \"import wave,sys; w=wave.open(sys.argv[1]); "
            "assert (w.getframerate(), w.getnframes()) == (31250, 31251), w.getparams()\" " +
            p.string();
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
    fs::remove(p);
}

// Past a file-size limit, as on a full disk: the first failed write stops
// the file with the system's reason, and its header counts the whole
// samples that are in it (a write cut inside a sample ends at the last
// whole one).
TEST(WavWriter, WriteErrorsAreReported) {
    const fs::path p = test_files::temp_root() / "zv1_wav_full.wav";
    WavWriter w;
    std::vector<int16_t> s(100000, 3);  // more than one write
    for (uint64_t limit : {uint64_t{44}, uint64_t{44 + 100}, uint64_t{44 + 101}}) {
        SCOPED_TRACE(limit);
        {
            test_files::FileSizeLimit lower(limit);
            ASSERT_TRUE(lower.set());
            ASSERT_TRUE(w.open(p.string(), 31250));
            EXPECT_FALSE(w.write(s.data(), s.size()));
            EXPECT_TRUE(w.write_failed);
            EXPECT_EQ(w.error, EFBIG);
            EXPECT_FALSE(w.is_open());           // stopped
            EXPECT_FALSE(w.write(s.data(), 1));  // and nothing more is written
        }
        EXPECT_NE(w.close(), 0);
        const std::string bytes = read_text(p);
        const uint32_t whole = uint32_t(limit - 44) / 2;
        EXPECT_EQ(bytes.size(), 44u + 2 * whole);
        EXPECT_EQ(w.total, whole);
        EXPECT_EQ(le32(bytes, 40), 2 * whole);
        EXPECT_EQ(le32(bytes, 4), 2 * whole + 36);
    }
    // A header that cannot be written at all stops the file at its opening.
    {
        test_files::FileSizeLimit lower(10);
        ASSERT_TRUE(lower.set());
        ASSERT_TRUE(w.open(p.string(), 31250));
        EXPECT_TRUE(w.write_failed);
        EXPECT_EQ(w.error, EFBIG);
        EXPECT_FALSE(w.is_open());
    }
    EXPECT_NE(w.close(), 0);
    fs::remove(p);
}

// Only a regular file is written, or a pipe that a program already reads:
// a pipe nobody reads is refused at once (its open would wait for a
// reader), and so is a device; each stays what it is. A pipe cannot be
// gone back over: it gets a zero header, and closing is no failure.
TEST(WavWriter, OnlyRegularFilesAreOpened) {
    const fs::path pipe = test_files::temp_root() / "zv1_wav_pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    WavWriter w;
    EXPECT_FALSE(w.open(pipe.string(), 31250));
    EXPECT_EQ(errno, ENXIO);
    EXPECT_TRUE(fs::is_fifo(pipe));
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(w.open(pipe.string(), 31250));
    int16_t one = 7;
    EXPECT_TRUE(w.write(&one, 1));
    EXPECT_EQ(w.close(), 0);
    char head[46];
    ASSERT_EQ(::read(reader, head, sizeof head), 46);  // the placeholder header went into the pipe
    EXPECT_EQ(std::string(head, 44), std::string(44, '\0'));
    EXPECT_EQ(head[44], 7);
    ::close(reader);
    fs::remove(pipe);
    EXPECT_FALSE(w.open("/dev/null", 31250));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_FALSE(w.is_open());
}

TEST(WavWriter, StopsAtTheLargestSizeTheHeaderCanName) {
    const fs::path p = test_files::temp_root() / "zv1_wav_max.wav";
    WavWriter w;
    ASSERT_TRUE(w.open(p.string(), 31250));
    w.total = WavWriter::kMaxSamples - 3;
    std::vector<int16_t> s(10, 1);
    w.write(s.data(), s.size());
    EXPECT_EQ(w.total, WavWriter::kMaxSamples);
    EXPECT_TRUE(w.full);
    uint8_t h[44];
    wav_header(w.total, 31250, h);
    uint32_t riff = uint32_t(h[4]) | uint32_t(h[5]) << 8 | uint32_t(h[6]) << 16 | uint32_t(h[7]) << 24;
    EXPECT_GE(riff, 36u + 2 * uint64_t(WavWriter::kMaxSamples) - 1);  // no wrap
    w.close();
    fs::remove(p);
}

}  // namespace
