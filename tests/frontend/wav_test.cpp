// The WAV file: its header read back by Python's wave module, the samples
// in order, and write errors that reach the caller.
#include "frontend/wav.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "tests/common/test_files.h"

namespace fs = std::filesystem;
using test_files::read_text;

namespace {

TEST(WavWriter, HeaderAndSamplesReadBackByPython) {
    fs::path p = fs::temp_directory_path() / ("zv_wav_" + std::to_string(getpid()) + ".wav");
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
    fs::path p = fs::temp_directory_path() / ("zv_wav0_" + std::to_string(getpid()) + ".wav");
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

TEST(WavWriter, WriteErrorsAreReported) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    WavWriter w;
    ASSERT_TRUE(w.open("/dev/full", 31250));
    std::vector<int16_t> s(100000, 3);  // more than the stream buffer holds
    EXPECT_FALSE(w.write(s.data(), s.size()));
    EXPECT_TRUE(w.write_failed);
    EXPECT_LT(w.total, s.size());
    EXPECT_NE(w.close(), 0);

    // A small write that only fails when the buffer is flushed at closing.
    ASSERT_TRUE(w.open("/dev/full", 31250));
    EXPECT_TRUE(w.write(s.data(), 10));
    EXPECT_NE(w.close(), 0);
}

TEST(WavWriter, StopsAtTheLargestSizeTheHeaderCanName) {
    WavWriter w;
    ASSERT_TRUE(w.open("/dev/null", 31250));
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
}

}  // namespace
