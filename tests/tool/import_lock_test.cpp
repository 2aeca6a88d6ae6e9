// zv_tool import against a data folder whose lock's name holds a pipe that
// no one writes: refused at once with the reason, the folder untouched.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/gamedata/install_fixtures.h"
#include "tests/tool/tool_run.h"

namespace fs = std::filesystem;
using fx::q;

TEST(ToolImport, LockThatIsAPipeIsRefusedAtOnce) {
    const fs::path d = fx::fresh_dir("import_lock_pipe");
    fx::write_file(d / "src" / "prog.bin", fx::forged_rom(1, 0x7b65ca3d));
    const fs::path data = d / "data", lock = data / "zv1.lock";
    fs::create_directories(data);
    ASSERT_EQ(mkfifo(lock.c_str(), 0444), 0);
    // A wait would end the program (SIGKILL) instead of the suite.
    const fx::Result r = tool("import " + q(d / "src") + " --data " + q(data), "timeout -s KILL 60 ");
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(r.err, "Error: no se puede bloquear la carpeta de datos " + data.string() + ": " +
                         lock.string() + ": no es un archivo normal\n");
    EXPECT_TRUE(fs::is_fifo(lock));
    size_t entries = 0;
    for (const auto& e : fs::directory_iterator(data)) entries += e.path() != lock;
    EXPECT_EQ(entries, 0u);
    fs::remove_all(d);
}
