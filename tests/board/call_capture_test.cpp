// Call capture into a capture folder: the images, the merge with the
// targets already listed there (as a hand-edited file may hold them), and
// the failures that must not pass for success.
#include "tests/board/board_fixture.h"

namespace {

namespace fs = std::filesystem;

const std::string kHeader = "# destinos de llamada observados (direcciones virtuales) — los lee zv_recomp\n";

class CallCapture : public ::testing::Test {
  protected:
    void SetUp() override {
        m = std::make_unique<Machine>();
        std::string err;
        ASSERT_TRUE(m->init(cart_paths(false), nullptr, &err)) << err;
    }
    void TearDown() override { g_zv_call_hook = nullptr; }
    // dump_capture's result and what it printed.
    bool dump(const fs::path& dir, std::string* printed) {
        testing::internal::CaptureStderr();
        bool ok = m->dump_capture(dir.string());
        *printed = testing::internal::GetCapturedStderr();
        return ok;
    }
    std::unique_ptr<Machine> m;
};

TEST_F(CallCapture, MergesTheFolderWithTheTargetsSeen) {
    fs::path dir = test_files::fresh_dir("call_capture_merge");
    ASSERT_EQ(kHeader.size(), 79u);
    std::string edited = kHeader + "80001000\n0x80001000\n   80001000\ng1234567\n" + std::string(63, 'x') +
                         "7abcdef\n10 with a remark\n";
    ASSERT_TRUE(test_files::write_file(dir / "entries.txt", edited));
    zv_enable_call_capture();
    ASSERT_NE(g_zv_call_hook, nullptr);
    g_zv_call_hook(0x80002000);
    g_zv_call_hook(0x80001000);
    g_zv_call_hook(0x80002000);

    std::string printed;
    EXPECT_TRUE(dump(dir, &printed));
    EXPECT_EQ(printed, "[capture] 4 entradas de función -> " + dir.string() + "/entries.txt\n");
    EXPECT_EQ(test_files::read_text(dir / "entries.txt"),
              kHeader + "00000010\n07abcdef\n80001000\n80002000\n");
    EXPECT_EQ(fs::file_size(dir / "ram1.bin"), Machine::kRam1Bytes);
    EXPECT_EQ(fs::file_size(dir / "ram2.bin"), Machine::kRam2Bytes);
    EXPECT_EQ(test_files::read_bytes(dir / "rom.bin"), m->rom);
    // A second dump keeps everything and adds nothing twice.
    EXPECT_TRUE(dump(dir, &printed));
    EXPECT_EQ(test_files::read_text(dir / "entries.txt"),
              kHeader + "00000010\n07abcdef\n80001000\n80002000\n");
    fs::remove_all(dir);
}

TEST_F(CallCapture, FailuresAreReported) {
    fs::path dir = test_files::fresh_dir("call_capture_fail");
    std::string printed;
    // No such folder: nothing can be written, the count is still printed.
    EXPECT_FALSE(dump(dir / "missing", &printed));
    EXPECT_NE(printed.find("[capture] "), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "missing"));
    // The list cannot replace what stands at its name: false, nothing lost.
    fs::create_directories(dir / "entries.txt" / "keep");
    EXPECT_FALSE(dump(dir, &printed));
    EXPECT_TRUE(fs::is_directory(dir / "entries.txt" / "keep"));
    EXPECT_TRUE(fs::exists(dir / "ram1.bin"));
    fs::remove_all(dir);
}

}  // namespace
