/*
 * Checks how an argument list becomes a CommandLine: which kind of start it asks for, the options
 * it fills in, and the messages or notes it leaves. The main test is a table whose rows each go
 * through parse, have their kind compared, and then run an optional check on the details. Each row
 * is parsed from scratch, so rows do not depend on their order. Separate tests cover the values
 * left when an option is absent, the column layout of the usage text, and the file names of
 * screenshots in runs of several sessions. Expected messages are compared as exact Spanish text in
 * many rows, so rewording one means changing its row too.
 */
#include "frontend/options.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

// Puts a program name in front, since the parser expects the whole argument vector and does not
// treat the first entry as an option. The list is taken by value, so the insert leaves the
// caller's row as it was.
CommandLine parse(std::vector<std::string> a) {
    a.insert(a.begin(), "zv1");
    return parse_command_line(a);
}

// A null check means that only the kind matters for that row.
struct Case {
    std::vector<std::string> args;
    CommandLine::Kind kind;
    std::function<void(const CommandLine&)> check;
};

}  // namespace

TEST(CommandLine, Table) {
    // --launcher counts only as the first argument: after --headless it is a usage error, while
    // words it does not know after it are ignored. Help wins even when it follows another option.
    // Option names are case sensitive.
    const Case cases[] = {
        {{}, CommandLine::kLauncher, [](const CommandLine& c) { EXPECT_EQ(c.launcher_data, ""); }},
        {{"--launcher", "--data", "D"},
         CommandLine::kLauncher,
         [](const CommandLine& c) { EXPECT_EQ(c.launcher_data, "D"); }},
        {{"--launcher", "--data"},
         CommandLine::kLauncher,
         [](const CommandLine& c) { EXPECT_EQ(c.launcher_data, ""); }},
        {{"--launcher", "X", "Y"},
         CommandLine::kLauncher,
         [](const CommandLine& c) { EXPECT_EQ(c.launcher_data, ""); }},
        {{"--frames", "100", "--bogus"},
         CommandLine::kUsageFail,
         [](const CommandLine& c) { EXPECT_EQ(c.message, "opción desconocida: --bogus\n"); }},
        {{"--help"}, CommandLine::kUsageOk, nullptr},
        {{"--headless", "-h"}, CommandLine::kUsageOk, nullptr},
        {{"--headless", "--launcher"}, CommandLine::kUsageFail, nullptr},
        {{"--Headless"}, CommandLine::kUsageFail, nullptr},
        // A number is read whole and inside its range, or refused.
        {{"--frames"},
         CommandLine::kFail,
         [](const CommandLine& c) {
             // The message names the option and repeats its usage, so the user sees what was left
             // out.
             EXPECT_EQ(c.message, "--frames: falta un valor (uso: --frames <n>)\n");
         }},
        {{"--frames", " -12x"}, CommandLine::kFail, nullptr},
        {{"--frames", "+12"}, CommandLine::kFail, nullptr},
        {{"--frames", "-1"}, CommandLine::kFail, nullptr},
        {{"--frames", "99999999999999999999"}, CommandLine::kFail, nullptr},
        {{"--frames", "9223372036854775807"},
         CommandLine::kRun,
         [](const CommandLine& c) { EXPECT_EQ(c.opts.frames, INT64_MAX); }},
        {{"--frames", "0"}, CommandLine::kRun, [](const CommandLine& c) { EXPECT_EQ(c.opts.frames, 0); }},
        {{"--frames", "5000000000"},
         CommandLine::kRun,
         [](const CommandLine& c) { EXPECT_EQ(c.opts.frames, 5000000000LL); }},

        {{"--host", "7000"},
         CommandLine::kRun,
         [](const CommandLine& c) {
             // The port after --host is optional; a number that follows is taken as the port.
             EXPECT_EQ(c.opts.net_mode, NetMode::host);
             EXPECT_EQ(c.opts.net.port, 7000);
         }},
        {{"--host", "--headless"},
         CommandLine::kRun,
         [](const CommandLine& c) {
             // The next option must not be swallowed as a port: --headless still takes effect and
             // the port stays 0.
             EXPECT_EQ(c.opts.net_mode, NetMode::host);
             EXPECT_EQ(c.opts.net.port, 0);
             EXPECT_TRUE(c.opts.headless);
         }},
        {{"--host", "70000"},
         CommandLine::kFail,
         [](const CommandLine& c) { EXPECT_NE(c.message.find("70000"), std::string::npos); }},
        // 0 is "not given": game.ini's [net] port is used.
        {{"--host", "0"},
         CommandLine::kRun,
         [](const CommandLine& c) {
             EXPECT_EQ(c.opts.net_mode, NetMode::host);
             EXPECT_EQ(c.opts.net.port, 0);
         }},
        {{"--join", "10.0.0.2:9000", "--host", "0"},
         CommandLine::kRun,
         [](const CommandLine& c) { EXPECT_EQ(c.opts.net.port, 0); }},
        {{"--join", "10.0.0.2:9000"},
         CommandLine::kRun,
         [](const CommandLine& c) {
             // The address is split into peer and port, and --join alone selects the guest side.
             EXPECT_EQ(c.opts.net_mode, NetMode::guest);
             EXPECT_EQ(c.opts.net.peer, "10.0.0.2");
             EXPECT_EQ(c.opts.net.port, 9000);
         }},
        {{"--join", "10.0.0.2"},
         CommandLine::kRun,
         [](const CommandLine& c) {
             EXPECT_EQ(c.opts.net.peer, "10.0.0.2");
             EXPECT_EQ(c.opts.net.port, 0);
         }},
        {{"--join", "a:b:7"},
         CommandLine::kRun,
         [](const CommandLine& c) {
             // The split is at the last colon, so "a:b:7" gives peer "a:b" and port 7. Once there
             // is a colon, a port has to follow: "h:" and "h:x" are refused.
             EXPECT_EQ(c.opts.net.peer, "a:b");
             EXPECT_EQ(c.opts.net.port, 7);
         }},
        {{"--join", "h:99999"}, CommandLine::kFail, nullptr},
        {{"--join", "h:0"},
         CommandLine::kRun,
         [](const CommandLine& c) {
             // Port 0 is accepted here as well and leaves the same value as an address without a
             // port.
             EXPECT_EQ(c.opts.net_mode, NetMode::guest);
             EXPECT_EQ(c.opts.net.peer, "h");
             EXPECT_EQ(c.opts.net.port, 0);
         }},
        {{"--join", "h:"}, CommandLine::kFail, nullptr},
        {{"--join", "h:x"}, CommandLine::kFail, nullptr},
        {{"--rollback-test"},
         CommandLine::kRun,
         [](const CommandLine& c) {
             // Without a number the depth is 6.
             EXPECT_EQ(c.opts.net_mode, NetMode::rollback_test);
             EXPECT_EQ(c.opts.net.test_depth, 6);
         }},
        {{"--rollback-test", "20"},
         CommandLine::kRun,
         [](const CommandLine& c) {
             // A whole number above the range is lowered to the limit and the run goes on, with a
             // note saying so: 20 becomes 14. This differs from a port out of range, which stops
             // the start.
             EXPECT_EQ(c.opts.net.test_depth, 14);
             EXPECT_EQ(c.notes,
                       std::vector<std::string>{"--rollback-test: 20 está fuera de 0-14; se usa 14\n"});
         }},
        {{"--rollback-test", "14", "--delay", "8"},
         CommandLine::kRun,
         [](const CommandLine& c) {
             // The limits themselves are inside the range, so 14 and 8 pass unchanged and leave no
             // note.
             EXPECT_EQ(c.opts.net.test_depth, 14);
             EXPECT_EQ(c.opts.net.delay, 8);
             EXPECT_TRUE(c.notes.empty());
         }},
        {{"--delay", "12"},
         CommandLine::kRun,
         [](const CommandLine& c) {
             EXPECT_EQ(c.opts.net.delay, 8);
             EXPECT_EQ(c.notes, std::vector<std::string>{"--delay: 12 está fuera de 0-8; se usa 8\n"});
         }},
        {{"--rollback-test", "3x"}, CommandLine::kFail, nullptr},
        {{"--delay", "-1"}, CommandLine::kFail, nullptr},
        {{"--host", "7001", "--join", "h", "--rollback-test", "3"},
         CommandLine::kRun,
         [](const CommandLine& c) {
             // The modes replace one another but their values stay: the port comes from --host,
             // because "h" carries none, and the peer comes from --join.
             EXPECT_EQ(c.opts.net_mode, NetMode::rollback_test);
             EXPECT_EQ(c.opts.net.port, 7001);
             EXPECT_EQ(c.opts.net.peer, "h");
             EXPECT_EQ(c.opts.net.test_depth, 3);
         }},
        {{"--join", "h", "--load", "s.state"},
         CommandLine::kFail,
         [](const CommandLine& c) {
             EXPECT_EQ(c.message, "--load no se puede usar en red (los dos lados deben arrancar igual)\n");
         }},
        // Recordings are of local runs: refused online before any handshake.
        {{"--host", "--record", "r.rec"},
         CommandLine::kFail,
         [](const CommandLine& c) {
             EXPECT_EQ(
                 c.message,
                 "--record y --replay no se pueden usar en red (las grabaciones son de partidas locales)\n");
         }},
        {{"--replay", "r.rec", "--join", "h:7001"},
         CommandLine::kFail,
         [](const CommandLine& c) {
             // Only the start of the message is compared. Here the recording option comes before
             // the network one, so the refusal cannot depend on their order.
             EXPECT_EQ(c.message.rfind("--record y --replay no se pueden usar en red", 0), 0u);
         }},
        {{"--rollback-test", "--record", "r.rec"},
         CommandLine::kRun,
         [](const CommandLine& c) { EXPECT_EQ(c.opts.record, "r.rec"); }},
        {{"--sessions", "0"}, CommandLine::kRun, [](const CommandLine& c) { EXPECT_EQ(c.sessions, 1); }},
        {{"--sessions", "3"}, CommandLine::kRun, [](const CommandLine& c) { EXPECT_EQ(c.sessions, 3); }},
        {{"--screenshot", "60", "out/a.bmp", "--save-at", "7", "s.st"},
         CommandLine::kRun,
         [](const CommandLine& c) {
             // Both options take two values, a frame number and then a file, and the second option
             // must begin right after the first one's pair.
             EXPECT_EQ(c.opts.screenshot_frame, 60);
             EXPECT_EQ(c.opts.screenshot, "out/a.bmp");
             EXPECT_EQ(c.opts.save_at_frame, 7);
             EXPECT_EQ(c.opts.save_at, "s.st");
         }},
        {{"--screenshot", "60"},
         CommandLine::kFail,
         [](const CommandLine& c) {
             // One of two values is still a missing value: 60 is read as the frame and no file
             // follows.
             EXPECT_EQ(c.message, "--screenshot: falta un valor (uso: --screenshot <n> <f>)\n");
         }},
        {{"--config", "c.ini"}, CommandLine::kRun, [](const CommandLine& c) { EXPECT_TRUE(c.config_given); }},
        {{"--data", "d"}, CommandLine::kRun, [](const CommandLine& c) { EXPECT_FALSE(c.config_given); }},
        {{"--delay",  "4", "--net-lag",      "30",        "--net-loss", "5", "--config", "x.ini",
          "--data",   "d", "--interp",       "--capture", "--load",     "l", "--record", "r",
          "--replay", "p", "--input-script", "i",         "--wav",      "w"},
         CommandLine::kRun,
         [](const CommandLine& c) {
             // Options in one long line, to show that each lands in its own field and takes
             // exactly its own values.
             const Options& o = c.opts;
             EXPECT_EQ(o.net.delay, 4);
             EXPECT_EQ(o.net.lag_ms, 30);
             EXPECT_EQ(o.net.loss_pct, 5);
             EXPECT_EQ(o.config, "x.ini");
             EXPECT_EQ(o.data, "d");
             // These two take no value, so the --load that follows them is still read as an
             // option.
             EXPECT_TRUE(o.interp && o.capture);
             // Each file has a one-letter name, so joining the fields in a fixed order shows a
             // swapped or empty one at once.
             EXPECT_EQ(o.load + o.record + o.replay + o.input_script + o.wav, "lrpiw");
         }},
    };
    for (const Case& k : cases) {
        std::string label;
        for (auto& a : k.args) label += a + " ";
        SCOPED_TRACE(label);
        CommandLine c = parse(k.args);
        // A wrong kind does not stop the row; its check still runs and reports the details too.
        EXPECT_EQ(c.kind, k.kind);
        if (k.check) k.check(c);
    }
}

// Values that mean "not given" must differ from what a user can ask for. A delay of 0 is a real
// choice, so the unset delay is -1, which the command line refuses; the same holds for frames.
// Port 0 can be typed, but it means the same as no port.
TEST(CommandLine, DefaultsLeaveNetValuesToTheConfig) {
    CommandLine c = parse({"--headless"});
    EXPECT_EQ(c.kind, CommandLine::kRun);
    EXPECT_EQ(c.opts.net.port, 0);
    EXPECT_EQ(c.opts.net.delay, -1);
    EXPECT_EQ(c.opts.net.max_rollback, 8);
    EXPECT_EQ(c.opts.config, "game.ini");
    EXPECT_EQ(c.opts.screenshot, "screenshot.bmp");
    EXPECT_EQ(c.opts.frames, -1);
    EXPECT_EQ(c.sessions, 1);
}

TEST(CommandLine, UsageTextColumns) {
    std::string u = usage_text();
    size_t pos = 0;
    int line = 0;
    while (pos < u.size()) {
        size_t nl = u.find('\n', pos);
        // This must be an ASSERT: without a final newline nl would be npos, nl + 1 would wrap to
        // 0, and the loop would start over for ever.
        ASSERT_NE(nl, std::string::npos);
        std::string l = u.substr(pos, nl - pos);
        ++line;
        if (l.rfind("  ", 0) == 0) {
            // Descriptions start at column 24 (counting characters, not bytes).
            EXPECT_EQ(l[23], ' ') << l;
            // Both checks are needed: the blank before and the character here together fix the
            // column, where either alone would let a shifted description through.
            EXPECT_NE(l[24], ' ') << l;
        }
        pos = nl + 1;
    }
    // Counts every line, indented or not, so adding or removing a line of the usage text means
    // changing this number.
    EXPECT_EQ(line, 24);
    // A screenshot is a BMP, or a PNG for a name ending in .png: both said.
    EXPECT_NE(u.find("como BMP, o como PNG si f termina en .png\n"), std::string::npos) << u;
}

// The session index goes before the extension and the directory is kept; a name without an
// extension gets it at the end. Without the index, later sessions would share one file name.
TEST(CommandLine, SessionScreenshotNames) {
    EXPECT_EQ(session_screenshot("out/a.bmp", 0), "out/a_0.bmp");
    EXPECT_EQ(session_screenshot("shot.png", 2), "shot_2.png");
    EXPECT_EQ(session_screenshot("noext", 1), "noext_1");
}
