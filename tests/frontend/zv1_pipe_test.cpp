// zv1's outputs into a pipe whose reader quits (`--wav >(head -c 100000)`):
// the broken pipe is a failed write like any other. The file stops with its
// reason told, the run goes on to its end (a later screenshot is written)
// and then fails; the program is never killed by the signal.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/frontend/zv1_child.h"

using namespace zv1test;

namespace {

// Reads `want` bytes (or up to the end) from the pipe `fd` once its writer
// has come, then closes it: from then on nobody reads the pipe. `seconds`
// only bounds a run that never writes.
size_t read_then_close(int fd, size_t want, int seconds) {
    size_t got = 0;
    char buf[4096];
    pollfd p = {fd, POLLIN, 0};
    while (got<want&& ::poll(&p, 1, seconds * 1000)> 0) {
        const ssize_t n = ::read(fd, buf, std::min(sizeof buf, want - got));
        if (n == 0) break;
        if (n > 0) got += size_t(n);
    }
    ::close(fd);
    return got;
}

TEST(Zv1Pipe, AReaderThatQuitsFailsTheOutputAndTheRunGoesOn) {
    Scratch s;
    const fs::path ini = s.cart_ini();
    const struct {
        const char* option;
        size_t read;  // what the reader takes before it quits
        const char* tag;
    } cases[] = {
        {"--wav", 100000, "audio"},   // 1.6 s of sound
        {"--record", 1000, "input"},  // the first block of frames
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        const fs::path pipe = s.dir / "out.pipe";
        fs::remove(pipe);
        fs::remove(s.dir / "later.bmp");
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        Zv1Child child(s.dir,
                       {"--config", ini.string(), "--headless", "--frames", "600", c.option, "out.pipe",
                        "--screenshot", "500", "later.bmp"},
                       {"ZV_LANG=es"});
        ASSERT_TRUE(child.started());
        EXPECT_EQ(read_then_close(reader, c.read, 120), c.read);
        EXPECT_EQ(child.wait_exit(120), 1) << child.output();
        const std::string out = child.output();
        const std::string line = std::string("[") + c.tag + "] error al escribir out.pipe: tubería rota\n";
        EXPECT_NE(out.find(line), std::string::npos) << out;
        EXPECT_EQ(out.find(line), out.rfind(line)) << "told once: " << out;
        EXPECT_NE(out.find("Error: error al escribir out.pipe: tubería rota\n"), std::string::npos) << out;
        EXPECT_TRUE(fs::is_regular_file(s.dir / "later.bmp")) << out;
    }
}

}  // namespace
