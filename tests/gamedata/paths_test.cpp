/*
 * Checks the path helpers with names outside ASCII: text must survive the trip to a path and back
 * byte for byte, a file must open through such a path, and arguments must come out as UTF-8.
 */
#include "gamedata/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "tests/common/test_files.h"

namespace fs = std::filesystem;

TEST(Paths, Utf8RoundTrip) {
    for (const char* t :
         {"", "plain", "carpeta/canci\xc3\xb3n", "a\xc3\xb1o/\xe2\x82\xac/\xf0\x9f\x8e\xae.bin"}) {
        EXPECT_EQ(path_to_utf8(path_from_utf8(t)), t);
    }
    EXPECT_TRUE(path_from_utf8("").empty());
    EXPECT_EQ(path_to_utf8(fs::path()), "");
}

TEST(Paths, FopenMissingAndCreate) {
    fs::path dir = test_files::temp_root() / "zv_paths_test_\xc3\xb1";
    fs::create_directories(dir);
    fs::path f = dir / "nuevo.bin";
    // A file left by a run that stopped early would make the "rb" open below succeed.
    fs::remove(f);
    EXPECT_EQ(fopen_u(f, "rb"), nullptr);
    FILE* w = fopen_u(f, "wb");
    ASSERT_NE(w, nullptr);
    std::fclose(w);
    EXPECT_TRUE(fs::exists(f));
    fs::remove_all(dir);
}

TEST(Paths, ExeDirAndArgs) {
    fs::path d = exe_dir();
    // Ties the test to this file name in the program's folder.
    EXPECT_TRUE(fs::exists(d / "gamedata_tests"));
    char a0[] = "prog", a1[] = "one arg", a2[] = "\xc3\xb3";
    char* argv[] = {a0, a1, a2};
    auto args = utf8_args(3, argv);
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(args[0], "prog");
    EXPECT_EQ(args[1], "one arg");
    EXPECT_EQ(args[2], "\xc3\xb3");
}
