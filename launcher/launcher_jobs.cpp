// Offered files: the file dialogs and their mailbox, and the launcher's
// reactions to the end of a scan or an install.
#include <algorithm>

#include "frontend/ui.h"
#include "gamedata/messages.h"
#include "gamedata/paths.h"
#include "launcher/file_dialog.h"
#include "launcher/launcher_impl.h"

namespace fs = std::filesystem;

void Launcher::Impl::choose_folder() {
    // The dialog holds its own reference to the mailbox until its callback.
    show_open_folder_dialog(dialog_cb, new std::shared_ptr<DlgBox>(box), window, nullptr, false);
}

void Launcher::Impl::choose_files() {
    // Every file too: ROM files often come without an ending.
    const DialogFileFilter filters[] = {{"zip, chd, img, bin", "zip;chd;img;bin;raw"},
                                        {tr(Msg::all_files), "*"}};
    show_open_file_dialog(dialog_cb, new std::shared_ptr<DlgBox>(box), window, filters, 2, nullptr, true);
}

void Launcher::Impl::dialog_cb(void* userdata, const char* const* filelist, int) {
    auto* held = static_cast<std::shared_ptr<DlgBox>*>(userdata);
    std::shared_ptr<DlgBox> mailbox = std::move(*held);
    delete held;
    std::lock_guard<std::mutex> lock(mailbox->mutex);
    if (filelist && filelist[0]) {
        for (const char* const* p = filelist; *p; ++p) mailbox->paths.push_back(path_from_utf8(*p));
    } else {
        mailbox->cancelled = true;  // an error or a cancelled dialog
    }
}

void Launcher::Impl::add_inputs(const std::vector<fs::path>& list) {
    for (const fs::path& p : list) {
        if (std::find(offered_paths.begin(), offered_paths.end(), p) == offered_paths.end())
            offered_paths.push_back(p);
    }
    scan_valid = false;
    offered_on_main = screen == LauncherScreen::main_tabs;
    job_kind = JobKind::scan;
    job.scan(offered_paths);
}

void Launcher::Impl::start_install() {
    job_error.clear();
    job_kind = JobKind::install;
    job.install(data_dir);
}

void Launcher::Impl::poll_job() {
    if (job.running.load()) return;
    if (job_kind == JobKind::install) {
        job_kind = JobKind::none;
        reload_library();
        if (job.ok()) {
            offered_paths.clear();
            scan_valid = false;
            const std::string note = not_used_note(job.last_report().not_used);
            if (screen != LauncherScreen::main_tabs && library_ok && library.complete()) {
                screen = LauncherScreen::main_tabs;
                tab_request = LauncherTab::controls;
                focus = true;
                ui::toast(tr(S{129} /* Done. Try your controls */) + note);
            } else if (screen == LauncherScreen::main_tabs) {
                ui::toast(tr(S{108} /* Done */) + note);
            }
        } else {
            job_error = job.error();
        }
    } else if (job_kind == JobKind::scan) {
        job_kind = JobKind::none;
        scan_valid = true;
        if (auto_install) {
            auto_install = false;
            if (found_pieces()) {
                start_install();
            } else {
                ui::toast(tr(S{119} /* No new pieces found */) + not_used_note(job.last_report().not_used));
            }
        }
    }
    // New offers are taken only while no job runs: an install just started
    // above must not be followed at once by a scan, which would block this
    // thread until the install ends and lose its result.
    if (job.running.load()) return;
    std::vector<fs::path> taken;
    {
        std::lock_guard<std::mutex> lock(box->mutex);
        taken.swap(box->paths);
        if (box->cancelled && taken.empty()) auto_install = false;
        box->cancelled = false;
    }
    if (!taken.empty()) add_inputs(taken);
}
