// The launcher's reactions to its job and its mailbox, and the version
// switch, on the launcher's state without a window; the file dialogs
// through a stand-in `zenity` on PATH.
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

#include "frontend/ui.h"
#include "gamedata/messages.h"
#include "gamedata/program_switch.h"
#include "launcher/file_dialog.h"
#include "launcher/launcher_impl.h"
#include "tests/launcher/launcher_fixtures.h"

namespace fs = std::filesystem;

namespace {

class LauncherJobs : public test_files::TempDir {
  protected:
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
            if (!s.job.running.load() && s.job_kind == 0) return;
        }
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
    s.screen = 3;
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
    EXPECT_EQ(s.job_kind, 2) << "the install runs";
    EXPECT_EQ(mailbox(s), std::vector<fs::path>{later}) << "the new offer waits";
    s.job.wait();
    s.poll_job();  // the install's end, then the waiting offer
    EXPECT_TRUE(s.library_ok);
    EXPECT_EQ(s.library.program.revision, "L1.5d");
    EXPECT_EQ(ui::toast_text(), "Done");
    EXPECT_EQ(s.job_kind, 1) << "the waiting offer is scanned now";
    EXPECT_EQ(s.offered_paths, std::vector<fs::path>{later});
    EXPECT_TRUE(mailbox(s).empty());
    EXPECT_FALSE(s.auto_install);
    settle(s);
    EXPECT_EQ(ui::toast_text(), "Done") << "a wizard-free offer with no auto-install only scans";
}

TEST_F(LauncherJobs, OffersAndCancelledDialogs) {
    Launcher::Impl s(nullptr, nullptr, dir / "data");
    s.screen = 1;
    s.add_inputs({dir / "files"});
    settle(s);
    s.add_inputs({dir / "files"});
    EXPECT_EQ(s.offered_paths.size(), 1u) << "offered once, scanned again";
    EXPECT_EQ(s.job_kind, 1);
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
    bad.screen = 2;
    bad.add_inputs({dir / "files"});
    settle(bad);
    bad.start_install();
    settle(bad);
    EXPECT_EQ(bad.screen, 2);
    EXPECT_EQ(bad.job_error.rfind("could not create " + (dir / "file").string(), 0), 0u) << bad.job_error;
    EXPECT_TRUE(bad.scan_valid) << "the scan still stands";

    Launcher::Impl s(nullptr, nullptr, dir / "data");
    s.screen = 2;
    s.add_inputs({dir / "files"});
    settle(s);
    s.start_install();
    settle(s);
    EXPECT_EQ(s.screen, 3);
    EXPECT_EQ(s.tab_request, 1);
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
    s.screen = 3;
    s.add_inputs({dir / "files"});
    settle(s);
    s.start_install();
    settle(s);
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

// A file dropped on the window goes to the mailbox (its name freed); on
// the main screen it is installed once scanned.
TEST_F(LauncherJobs, DroppedFilesGoToTheMailbox) {
    Launcher::Impl s(nullptr, nullptr, dir / "data");
    for (int screen : {1, 3}) {
        s.screen = screen;
        s.auto_install = false;
        SDL_Event e{};
        e.type = SDL_DROPFILE;
        e.drop.file = SDL_strdup((dir / "files").string().c_str());
        s.handle_event(e);
        EXPECT_EQ(s.auto_install, screen == 3);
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

TEST_F(LauncherJobs, DeleteSavedGamesKeepsSubFolders) {
    fx::write_file(dir / "data" / "saves" / "slot1.state", std::string("s"));
    fx::write_file(dir / "data" / "saves" / "shot.png", std::string("p"));
    fx::write_file(dir / "data" / "saves" / "keep" / "inner.state", std::string("k"));
    delete_saved_games(dir / "data");
    EXPECT_FALSE(fs::exists(dir / "data" / "saves" / "slot1.state"));
    EXPECT_FALSE(fs::exists(dir / "data" / "saves" / "shot.png"));
    EXPECT_TRUE(fs::exists(dir / "data" / "saves" / "keep" / "inner.state"));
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
              "--file-selection\n--separator=\n\n--multiple\n--file-filter=zip, chd | *.zip *.chd\n"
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

}  // namespace
