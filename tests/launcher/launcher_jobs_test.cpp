// The launcher's reactions to its job and its mailbox, and the version
// switch, on the launcher's state without a window; the file dialogs
// through a stand-in `zenity` on PATH.
#include <fnmatch.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <map>
#include <sstream>
#include <thread>

#include "frontend/ui.h"
#include "gamedata/messages.h"
#include "gamedata/program_switch.h"
#include "launcher/file_dialog.h"
#include "launcher/launcher_impl.h"
#include "tests/frontend/toast_clock.h"
#include "tests/launcher/launcher_fixtures.h"

namespace fs = std::filesystem;

namespace {

class LauncherJobs : public test_files::TempDir {
  protected:
    zv1test::ToastClock toast_clock;
    void SetUp() override {
        TempDir::SetUp();
        set_language(Lang::en);
        launcher_fx::write_rom_set(dir / "files");
    }
    void TearDown() override {
        set_language(Lang::es);
        TempDir::TearDown();
    }
    // Polls as the launcher does before each frame, until the job is idle
    // and its end has been handled.
    static void settle(Launcher::Impl& s) {
        for (;;) {
            s.job.wait();
            s.poll_job();
            if (!s.job.running.load() && s.job_kind == JobKind::none) return;
        }
    }
    // From `screen`, the folder of files scanned and then installed, each
    // job to its end.
    void scan_and_install(Launcher::Impl& s, LauncherScreen screen) {
        s.screen = screen;
        s.add_inputs({dir / "files"});
        settle(s);
        s.start_install();
        settle(s);
    }
    std::vector<fs::path> mailbox(Launcher::Impl& s) {
        std::lock_guard<std::mutex> lock(s.box->mutex);
        return s.box->paths;
    }
};

// The scan's end starts the install; files offered meanwhile wait for the
// install's end instead of starting a scan that would block the window
// until the install is over and take the place of its result.
TEST_F(LauncherJobs, OffersWaitWhileAnInstallRuns) {
    Launcher::Impl s(nullptr, nullptr, dir / "data");
    s.screen = LauncherScreen::main_tabs;
    s.auto_install = true;
    s.add_inputs({dir / "files"});
    s.job.wait();
    const fs::path later = dir / "later";
    fs::create_directories(later);
    {
        std::lock_guard<std::mutex> lock(s.box->mutex);
        s.box->paths.push_back(later);
    }
    s.poll_job();
    EXPECT_EQ(s.job_kind, JobKind::install) << "the install runs";
    EXPECT_EQ(mailbox(s), std::vector<fs::path>{later}) << "the new offer waits";
    s.job.wait();
    s.poll_job();  // the install's end, then the waiting offer
    EXPECT_TRUE(s.library_ok);
    EXPECT_EQ(s.library.program.revision, "L1.5d");
    EXPECT_EQ(ui::toast_text(), "Done");
    EXPECT_EQ(s.job_kind, JobKind::scan) << "the waiting offer is scanned now";
    EXPECT_EQ(s.offered_paths, std::vector<fs::path>{later});
    EXPECT_TRUE(mailbox(s).empty());
    EXPECT_FALSE(s.auto_install);
    settle(s);
    EXPECT_EQ(ui::toast_text(), "Done") << "a wizard-free offer with no auto-install only scans";
}

TEST_F(LauncherJobs, OffersAndCancelledDialogs) {
    Launcher::Impl s(nullptr, nullptr, dir / "data");
    s.screen = LauncherScreen::wizard_step2;
    s.add_inputs({dir / "files"});
    settle(s);
    s.add_inputs({dir / "files"});
    EXPECT_EQ(s.offered_paths.size(), 1u) << "offered once, scanned again";
    EXPECT_EQ(s.job_kind, JobKind::scan);
    EXPECT_FALSE(s.scan_valid);
    settle(s);
    EXPECT_TRUE(s.scan_valid);
    EXPECT_TRUE(s.found_pieces());
    EXPECT_FALSE(s.all_ready()) << "no disk";

    // A cancelled dialog from the Files tab drops its install request.
    s.auto_install = true;
    Launcher::Impl::dialog_cb(new std::shared_ptr<Launcher::Impl::DlgBox>(s.box), nullptr, -1);
    s.poll_job();
    EXPECT_FALSE(s.auto_install);
    EXPECT_FALSE(s.box->cancelled);
    EXPECT_EQ(s.box.use_count(), 1) << "the dialog let its reference go";

    // An empty list is a cancel too; a list is taken in order.
    const char* none[] = {nullptr};
    Launcher::Impl::dialog_cb(new std::shared_ptr<Launcher::Impl::DlgBox>(s.box), none, -1);
    EXPECT_TRUE(s.box->cancelled);
    const char* two[] = {"/a b/c", "/d", nullptr};
    Launcher::Impl::dialog_cb(new std::shared_ptr<Launcher::Impl::DlgBox>(s.box), two, 0);
    EXPECT_EQ(mailbox(s), (std::vector<fs::path>{"/a b/c", "/d"}));
}

// From the wizard, an install that completes the library opens the main
// screen on its Controls tab; a failed one leaves its reason for step 3.
TEST_F(LauncherJobs, InstallEndsOnTheWizard) {
    launcher_fx::write_raw_disk(dir / "files" / "zv.img");
    fx::write_file(dir / "file", std::string("x"));
    Launcher::Impl bad(nullptr, nullptr, dir / "file");
    scan_and_install(bad, LauncherScreen::wizard_step3);
    EXPECT_EQ(bad.screen, LauncherScreen::wizard_step3);
    EXPECT_EQ(bad.job_error.rfind("could not create " + (dir / "file").string(), 0), 0u) << bad.job_error;
    EXPECT_TRUE(bad.scan_valid) << "the scan still stands";

    Launcher::Impl s(nullptr, nullptr, dir / "data");
    scan_and_install(s, LauncherScreen::wizard_step3);
    EXPECT_EQ(s.screen, LauncherScreen::main_tabs);
    EXPECT_EQ(s.tab_request, LauncherTab::controls);
    EXPECT_TRUE(s.focus);
    EXPECT_EQ(ui::toast_text(), "Done. Try your controls");
    EXPECT_TRUE(s.offered_paths.empty());
    EXPECT_FALSE(s.scan_valid);
    EXPECT_TRUE(s.ready());
}

// The version switch is refused while a job may rewrite library.json.
TEST_F(LauncherJobs, VersionSwitchWaitsForTheJob) {
    launcher_fx::write_rom_set(dir / "files", 0xafedb75f);  // L1.4 beside L1.5d
    Launcher::Impl s(nullptr, nullptr, dir / "data");
    scan_and_install(s, LauncherScreen::main_tabs);
    ASSERT_EQ(s.library.programs.size(), 2u);
    const std::string active = s.library.program.crc;
    const std::string other =
        s.library.programs[0].crc == active ? s.library.programs[1].crc : s.library.programs[0].crc;
    const std::string before = test_files::read_text(dir / "data" / "library.json");
    s.job.running.store(true);  // as while a scan or an install runs
    s.switch_version(other);
    s.job.running.store(false);
    EXPECT_EQ(test_files::read_text(dir / "data" / "library.json"), before);
    EXPECT_EQ(s.library.program.crc, active);
    EXPECT_EQ(ui::toast_text(), tr(S{106}));
    s.switch_version(other);
    EXPECT_EQ(s.library.program.crc, other);
    Library reread;
    std::string err;
    ASSERT_TRUE(load_library(dir / "data", &reread, &err)) << err;
    EXPECT_EQ(reread.program.crc, other);
}

// Files that are offered and not used each get their reason, where they
// were offered, and the toast says that some were not used.
TEST_F(LauncherJobs, FilesNotUsedAreExplained) {
    const fs::path bad = dir / "bad";
    fx::write_file(bad / "zorva.zip", std::string("PK\x03\x04 cut short"));
    fx::write_file(bad / "zorva.chd", std::string("just some text\n"));
    fx::write_file(bad / "disk.IMG", std::string(4096, '\x5a'));
    fx::write_file(bad / "other.bin", fx::forged_rom(7, 0x12345678));  // 512 KiB, no known ROM
    fx::write_file(bad / "notes.txt", std::string("hello"));
    fx::write_file(bad / "copy.u10", fx::forged_rom(kRoms[5].crc, kRoms[5].crc));
    ASSERT_EQ(kRoms[5].part, Part::u10);
    const std::vector<fs::path> offered = {bad / "zorva.zip", bad / "zorva.chd", bad / "disk.IMG",
                                           bad / "other.bin", bad / "notes.txt"};
    const std::map<std::string, std::string> expected = {
        {(bad / "zorva.chd").string(), "not a disk image"},
        {(bad / "disk.IMG").string(), "not a disk image"},
        {(bad / "other.bin").string(), "not a known piece"},
        {(bad / "notes.txt").string(), "not a known piece"},
    };
    auto reasons = [](const Launcher::Impl& s) {
        std::map<std::string, std::string> out;
        for (const ScanIssue& line : s.job.last_report().lines) out[line.name] = line.message;
        return out;
    };

    // Nothing usable, from the Files tab: every file has its line.
    Launcher::Impl s(nullptr, nullptr, dir / "data");
    s.screen = LauncherScreen::main_tabs;
    s.auto_install = true;
    s.add_inputs(offered);
    settle(s);
    EXPECT_FALSE(s.library_ok);
    EXPECT_TRUE(s.offered_on_main);
    EXPECT_EQ(ui::toast_text(), "No new pieces found \xc2\xb7 5 files not used");
    std::map<std::string, std::string> got = reasons(s);
    ASSERT_EQ(got.size(), 5u);
    EXPECT_FALSE(got[(bad / "zorva.zip").string()].empty()) << "the zip reader's reason";
    for (const auto& [name, why] : expected) EXPECT_EQ(got[name], why) << name;

    // With the pieces beside them, the install runs and the toast still
    // tells of the files left out; a second copy of a piece is one of them.
    std::vector<fs::path> more = {dir / "files", bad / "copy.u10"};
    s.auto_install = true;
    s.add_inputs(more);
    settle(s);
    EXPECT_TRUE(s.library_ok);
    EXPECT_EQ(ui::toast_text(), "Done \xc2\xb7 6 files not used");
    got = reasons(s);
    EXPECT_EQ(got[(bad / "copy.u10").string()], "the same piece is in another file");

    // On the wizard the several-versions note names a used file: no file left out.
    launcher_fx::write_rom_set(dir / "two", 0xafedb75f);
    launcher_fx::write_rom_set(dir / "two");
    Launcher::Impl w(nullptr, nullptr, dir / "data2");
    w.screen = LauncherScreen::wizard_step2;
    w.add_inputs({dir / "two"});
    settle(w);
    EXPECT_FALSE(w.offered_on_main);
    EXPECT_EQ(w.job.last_report().lines.size(), 1u);
    EXPECT_EQ(w.job.last_report().not_used, 0);
    // Every program version at once: the note is said once, naming the
    // version in use.
    for (const KnownRom& rom : kRoms)
        if (rom.part == Part::u98) launcher_fx::write_rom_set(dir / "all", rom.crc);
    Launcher::Impl all(nullptr, nullptr, dir / "data3");
    all.screen = LauncherScreen::wizard_step2;
    all.add_inputs({dir / "all"});
    settle(all);
    ASSERT_EQ(all.job.last_report().lines.size(), 1u);
    EXPECT_EQ(all.job.last_report().lines[0].message, fmt(S{139}, "L1.5d"));
    EXPECT_EQ(all.job.last_report().not_used, 0);
}

// A file dropped on the window goes to the mailbox (its name freed); on
// the main screen it is installed once scanned.
TEST_F(LauncherJobs, DroppedFilesGoToTheMailbox) {
    Launcher::Impl s(nullptr, nullptr, dir / "data");
    for (LauncherScreen screen : {LauncherScreen::wizard_step2, LauncherScreen::main_tabs}) {
        s.screen = screen;
        s.auto_install = false;
        SDL_Event e{};
        e.type = SDL_DROPFILE;
        e.drop.file = SDL_strdup((dir / "files").string().c_str());
        s.handle_event(e);
        EXPECT_EQ(s.auto_install, screen == LauncherScreen::main_tabs);
    }
    EXPECT_EQ(mailbox(s), (std::vector<fs::path>{dir / "files", dir / "files"}));
    s.poll_job();
    EXPECT_EQ(s.offered_paths, std::vector<fs::path>{dir / "files"});
    settle(s);
    EXPECT_TRUE(s.library_ok) << "installed after the scan";
}

// A gamepad reported twice is opened once; its removal closes it.
TEST_F(LauncherJobs, GamepadsOpenOnce) {
    ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    {
        Launcher::Impl s(nullptr, nullptr, dir / "data");
        SDL_Event added{};
        added.type = SDL_CONTROLLERDEVICEADDED;
        added.cdevice.which = index;
        s.handle_event(added);
        s.handle_event(added);
        ASSERT_EQ(s.pads.size(), 1u);
        SDL_Event removed{};
        removed.type = SDL_CONTROLLERDEVICEREMOVED;
        removed.cdevice.which = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(s.pads[0]));
        s.handle_event(removed);
        EXPECT_TRUE(s.pads.empty());
        s.handle_event(added);
        EXPECT_EQ(s.pads.size(), 1u);
        s.close_pads();
    }
    SDL_JoystickDetachVirtual(index);
    SDL_Quit();
}

// "Delete saved games" removes the states and the slots' pictures only: the
// player's screenshots, other files and sub-folders stay.
TEST_F(LauncherJobs, DeleteSavedGamesKeepsScreenshotsAndSubFolders) {
    const fs::path saves = dir / "data" / "saves";
    struct {
        const char* name;
        bool deleted;
    } cases[] = {{"zv1_slot0.state", true},
                 {"zv1_slot9.png", true},
                 {"zv1_slot3.state.tmp", true},
                 {"zv1_slot12.png.tmp", true},
                 {"quick.state", true},
                 {"shot_000123.png", false},
                 {"shot_000123_2.png", false},
                 {"zv1_slotx.png", false},
                 {"zv1_slot.png", false},
                 {"notes.txt", false},
                 {"zv1_disk.ovl", false},
                 {"my.state.png", false},
                 {"k.state.tmp.zv0123abcd", true},
                 {"zv1_slot2.png.tmp.zv0123abcd", true},
                 {"shot_000123.png.tmp.zv0123abcd", false}};
    for (const auto& c : cases) fx::write_file(saves / c.name, std::string("x"));
    fx::write_file(saves / "keep" / "inner.state", std::string("k"));
    delete_saved_games(dir / "data");
    for (const auto& c : cases) EXPECT_EQ(fs::exists(saves / c.name), !c.deleted) << c.name;
    EXPECT_TRUE(fs::exists(saves / "keep" / "inner.state"));
    delete_saved_games(dir / "nowhere");  // no folder: nothing happens
}

// The file dialogs run the desktop's zenity without a shell: each argument
// and each chosen path passes as it is.
class ZenityDialog : public test_files::TempDir {
  protected:
    void SetUp() override {
        TempDir::SetUp();
        old_path_ = std::getenv("PATH");
        setenv("PATH", (dir.string() + ":" + old_path_).c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", old_path_.c_str(), 1);
        TempDir::TearDown();
    }
    // A zenity that notes its arguments, prints `out` and exits with `code`.
    void fake(const std::string& out, int code) {
        test_files::write_file(dir / "out", out);
        test_files::write_file(dir / "zenity",
                               "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + (dir / "args").string() + "'\ncat '" +
                                   (dir / "out").string() + "'\nexit " + std::to_string(code) + "\n");
        fs::permissions(dir / "zenity", fs::perms::owner_all);
    }
    struct Answer {
        bool null = false;
        std::vector<std::string> paths;
        int filter = 0;
    };
    static void callback(void* user, const char* const* list, int filter) {
        Answer a;
        a.null = list == nullptr;
        for (const char* const* p = list; p && *p; ++p) a.paths.push_back(*p);
        a.filter = filter;
        static_cast<std::promise<Answer>*>(user)->set_value(a);
    }
    Answer files(bool many) {
        static const DialogFileFilter kFilters[] = {{"zip, chd", "zip;chd"}, {"*", "*"}};
        std::promise<Answer> answer;
        auto got = answer.get_future();
        show_open_file_dialog(callback, &answer, nullptr, kFilters, 2, nullptr, many);
        return got.get();
    }
    Answer folder() {
        std::promise<Answer> answer;
        auto got = answer.get_future();
        show_open_folder_dialog(callback, &answer, nullptr, "/start here", false);
        return got.get();
    }
    std::string old_path_;
};

TEST_F(ZenityDialog, ChoicesCancelsAndErrors) {
    fake("/a b/$(touch pwned)\n/c'd\n", 0);
    Answer a = files(true);
    EXPECT_FALSE(a.null);
    EXPECT_EQ(a.paths, (std::vector<std::string>{"/a b/$(touch pwned)", "/c'd"}));
    EXPECT_EQ(a.filter, -1);
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_EQ(test_files::read_text(dir / "args"),
              "--file-selection\n--separator=\n\n--multiple\n--file-filter=zip, chd | *.[zZ][iI][pP] "
              "*.[cC][hH][dD]\n"
              "--file-filter=* | *\n");

    fake("/only\n", 0);
    a = folder();
    EXPECT_EQ(a.paths, std::vector<std::string>{"/only"});
    EXPECT_EQ(test_files::read_text(dir / "args"),
              "--file-selection\n--separator=\n\n--filename=/start here\n"
              "--directory\n");

    fake("", 1);  // cancelled: an empty list
    a = files(false);
    EXPECT_FALSE(a.null);
    EXPECT_TRUE(a.paths.empty());

    fake("/x\n", 5);  // zenity failed: no list
    EXPECT_TRUE(files(false).null);
    fs::remove(dir / "zenity");
    setenv("PATH", dir.string().c_str(), 1);  // no zenity at all: an error, and a word of why
    testing::internal::CaptureStderr();
    EXPECT_TRUE(folder().null);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("(zenity)"), std::string::npos);
}

// The launcher's own file dialog: its first filter takes the endings in
// any case, and its second offers every file (ROM files often have no
// ending). The patterns are checked with the system's fnmatch.
TEST_F(ZenityDialog, LauncherFiltersIgnoreCaseAndOfferEveryFile) {
    set_language(Lang::en);
    fake("/chosen\n", 0);
    Launcher::Impl s(nullptr, nullptr, dir / "data");
    s.choose_files();
    for (int i = 0; i < 6000; ++i) {  // the dialog's thread, at most a minute
        {
            std::lock_guard<std::mutex> lock(s.box->mutex);
            if (!s.box->paths.empty()) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    {
        std::lock_guard<std::mutex> lock(s.box->mutex);
        ASSERT_EQ(s.box->paths, std::vector<fs::path>{"/chosen"});
    }
    std::vector<std::string> filters;
    std::istringstream args(test_files::read_text(dir / "args"));
    for (std::string line; std::getline(args, line);)
        if (line.rfind("--file-filter=", 0) == 0) filters.push_back(line.substr(14));
    ASSERT_EQ(filters.size(), 2u);
    EXPECT_EQ(filters[1], "All files | *");
    auto matches = [](const std::string& filter, const char* name) {
        std::istringstream patterns(filter.substr(filter.find('|') + 1));
        for (std::string p; patterns >> p;)
            if (fnmatch(p.c_str(), name, 0) == 0) return true;
        return false;
    };
    for (const char* name : {"ZORVA.ZIP", "zorva.zip", "Zorva.Chd", "DISK.IMG", "u98.BIN", "zv.raw"})
        EXPECT_TRUE(matches(filters[0], name)) << name;
    for (const char* name : {"readme.txt", "zv-l15d.u98", "zip"})
        EXPECT_FALSE(matches(filters[0], name)) << name;
    EXPECT_TRUE(matches(filters[1], "zv-l15d.u98"));
    set_language(Lang::es);
}

}  // namespace
