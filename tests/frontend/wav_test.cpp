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

TEST(WavWriter, UnclosedFileHasAZeroHeaderAndCloseWithoutFileIsZero) {
    fs::path p = test_files::temp_root() / "zv_wav0.wav";
    {
        WavWriter w;
        EXPECT_EQ(w.close(), 0);
        ASSERT_TRUE(w.open(p.string(), 31250));
        int16_t one = 5;
        w.write(&one, 1);
        std::fflush(w.file);
        std::string bytes = read_text(p);
        ASSERT_EQ(bytes.size(), 46u);
        EXPECT_EQ(bytes.substr(0, 44), std::string(44, '\0'));
    }
    fs::remove(p);
}

// Past a file-size limit, as on a full disk.
TEST(WavWriter, WriteErrorsAreReported) {
    const fs::path p = test_files::temp_root() / "zv1_wav_full.wav";
    WavWriter w;
    std::vector<int16_t> s(100000, 3);  // more than the stream buffer holds
    {
        test_files::FileSizeLimit limit(44);
        ASSERT_TRUE(limit.set());
        ASSERT_TRUE(w.open(p.string(), 31250));
        EXPECT_FALSE(w.write(s.data(), s.size()));
        EXPECT_TRUE(w.write_failed);
        EXPECT_LT(w.total, s.size());
        EXPECT_NE(w.close(), 0);

        // A small write that only fails when the buffer is flushed at closing.
        ASSERT_TRUE(w.open(p.string(), 31250));
        EXPECT_TRUE(w.write(s.data(), 10));
        EXPECT_NE(w.close(), 0);
    }
    fs::remove(p);
}

// Only a regular file is written, or a pipe that a program already reads:
// a pipe nobody reads is refused at once (its open would wait for a
// reader), and so is a device; each stays what it is.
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
    w.close();
    char head[44];
    EXPECT_EQ(::read(reader, head, sizeof head), 44);  // the placeholder header went into the pipe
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
