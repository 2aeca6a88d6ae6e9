// What the launcher draws: its window, the wizard, the main tabs, the piece
// table, the language row and the popups.
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <system_error>

#include "frontend/panels.h"
#include "frontend/ui.h"
#include "gamedata/messages.h"
#include "gamedata/paths.h"
#include "gamedata/program_switch.h"
#include "gamedata/write_atomic.h"
#include "launcher/build_settings.h"
#include "launcher/launcher_impl.h"
#include "launcher/open_address.h"
#include "net/net_session.h"

namespace fs = std::filesystem;

namespace {

// The result goes to ImGui::ProgressBar as its overlay. An unknown or empty stage gives an empty
// string rather than null, because for null ImGui would print a percentage of its own.
const char* step_text(const std::string& stage) {
    if (stage == "roms") return "ROMs";
    if (stage == "disco") return tr(S{104} /* Hard disk */);
    return "";
}

// The library key of a sound piece: its file name up to the first ".".
std::string part_key(Part part) {
    std::string file = part_file(part);
    // With no "." in the name, find returns npos and substr keeps the whole name. The result must
    // match the keys of library.sound_crc, which piece_in_lib looks up.
    return file.substr(0, file.find('.'));
}

std::string program_label(const ProgramInfo& p) {
    return p.tested ? p.revision : p.revision + " " + tr(S{62} /* (untested) */);
}

// Opens an address or a folder with the desktop's program; when there is
// none, the toast says so with the address.
void open_or_tell(const std::string& address) {
    if (!open_address(address)) ui::toast(fmt(S{149} /* could not open %s */, address), ui::kError);
}

// The text goes through "%s", so a percent sign in a file name or message is printed and not read
// as a format.
void colored(const ImVec4& colour, const std::string& text) {
    ImGui::TextColored(colour, "%s", text.c_str());
}

// TextWrapped takes no colour, so the colour is pushed on the style stack; the pop must match it,
// or everything drawn afterwards keeps the colour.
void wrapped(const ImVec4& colour, const std::string& text) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextWrapped("%s", text.c_str());
    ImGui::PopStyleColor();
}

// The components this build is made of, with their licences.
const char* const kComponents[] = {
    "Dear ImGui \xe2\x80\x94 MIT",
    "stb \xe2\x80\x94 public domain",
    "Roboto \xe2\x80\x94 Apache-2.0",
    "SDL2, SDL2_image \xe2\x80\x94 zlib",
    "libzip \xe2\x80\x94 BSD-3-Clause",
    "zlib \xe2\x80\x94 zlib",
    "XZ Utils (liblzma) \xe2\x80\x94 public domain",
    "zstd \xe2\x80\x94 BSD-3-Clause",
    "FLAC \xe2\x80\x94 BSD-3-Clause",
    "nlohmann/json \xe2\x80\x94 MIT",
    "libcurl \xe2\x80\x94 curl",
    "OpenSSL \xe2\x80\x94 Apache-2.0",
};

}  // namespace

bool is_saved_game(const std::string& name) {
    // A save cut short leaves its temporary file.
    std::string base = temporary_target(name);
    // An empty result means the name is not a temporary one and is tested as it stands. Otherwise
    // the tests below see the name the save would have had in the end.
    if (base.empty()) base = name;
    // The size test asks for at least one character before the ending, and it keeps size() - 6
    // from wrapping below zero.
    if (base.size() > 6 && base.compare(base.size() - 6, 6, ".state") == 0) return true;
    // A slot's picture: zv1_slot<digits>.png.
    const std::string head = "zv1_slot", tail = ".png";
    // Head and tail take 8 + 4 = 12 characters, so the name needs at least 13: "zv1_slot.png" has
    // no digit and is refused here. The size is tested first because the subtractions here and
    // below rely on it.
    if (base.size() <= head.size() + tail.size() || base.compare(0, head.size(), head) != 0 ||
        base.compare(base.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    // For "zv1_slot12.png", 14 characters long, this takes 14 - 8 - 4 = 2 characters from position
    // 8: "12".
    const std::string digits = base.substr(head.size(), base.size() - head.size() - tail.size());
    // One character that is not a digit is enough to keep the file: "zv1_slot1a.png" leaves "1a"
    // and is not a saved game.
    return digits.find_first_not_of("0123456789") == std::string::npos;
}

void delete_saved_games(const fs::path& data_dir) {
    std::error_code ec;
    // Nothing here throws for a file system error. If the folder is missing, ec is set and the
    // loop does not run. An error while stepping ends the loop, whereas one about a single file
    // goes to `ignored` and the next file is still tried.
    for (fs::directory_iterator it(data_dir / "saves", ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code ignored;
        if (it->is_regular_file(ignored) && is_saved_game(path_to_utf8(it->path().filename())))
            fs::remove(it->path(), ignored);
    }
}

// What PLAY needs: it looks at the installed library alone. Pieces that a scan has found but that
// are not yet installed count in all_ready, not here.
bool Launcher::Impl::ready() const {
    return library_ok && library.complete();
}

// True when the last scan found at least one usable piece: a program, a sound part or the disk. It
// does not test scan_valid: the wizard does so before calling it, and poll_job calls it just after
// setting the flag.
bool Launcher::Impl::found_pieces() const {
    const ScanResult& r = job.last_scan();
    return r.active || !r.sound.empty() || r.disk;
}

// Part::u98 is the program, kept in library.program; the other parts are looked up by key among
// the sound checksums. While the library is not loaded, no piece counts as present.
bool Launcher::Impl::piece_in_lib(Part part) const {
    if (!library_ok) return false;
    if (part == Part::u98) return !library.program.crc.empty();
    return library.sound_crc.count(part_key(part)) != 0;
}

// Each piece may come from the library or from a valid scan, so the two can complete each other: a
// program already installed plus sound parts and a disk just scanned give true, while ready() is
// still false.
bool Launcher::Impl::all_ready() const {
    const ScanResult& r = job.last_scan();
    if (!(library_ok && !library.program.crc.empty()) && !(scan_valid && r.active)) return false;
    for (Part p : kSoundPartsList) {
        if (!piece_in_lib(p) && !(scan_valid && r.sound.count(p))) return false;
    }
    return (library_ok && !library.disk_sha1.empty()) || (scan_valid && r.disk);
}

// The width follows the interface scale and a height of 0 takes ImGui's default. A disabled button
// never reports a click, so callers need no second test of `enabled`.
bool Launcher::Impl::big_button(const char* text, bool enabled) {
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ImGui::Button(text, ImVec2(220 * ui::scale(), 0));
    ImGui::EndDisabled();
    return clicked;
}

void Launcher::Impl::draw() {
    const float s = ui::scale();
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // The last argument is the pivot: the window's own centre is placed on the display's centre,
    // again on each frame, so it stays centred when the display size changes.
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    // The size is capped at 96% of the display. At scale 1, a 640 x 480 display gives 614.4 x
    // 460.8, and a 1920 x 1080 one gives the full 760 x 700.
    ImGui::SetNextWindowSize(
        ImVec2(std::min(760 * s, display.x * 0.96f), std::min(700 * s, display.y * 0.96f)), ImGuiCond_Always);
    // A request for one frame, also raised by poll_job when the wizard gives way to the tabs. Left
    // set, it would pull the focus back to this window on every frame.
    if (focus) {
        ImGui::SetNextWindowFocus();
        focus = false;
    }
    ImGui::Begin("##launcher", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
    ImGui::TextColored(ui::kTitle, "ZORVATH RAMPART");
    ImGui::SameLine();
    ImGui::TextColored(ui::kHelp, "%s", kVersion);
    if (finishing) {
        ImGui::SameLine();
        ImGui::TextColored(ui::kTitle, "%s", tr(S{131} /* Finishing… */));
    }
    if (auto release = update.newer(kVersion)) {
        // Inside the window whatever its width: the text wraps, and the
        // button goes under it when the line has no room left.
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextColored(ui::kToast, "%s %s", tr(S{126} /* A new version is out: */), release->tag.c_str());
        ImGui::PopTextWrapPos();
        // The width SmallButton will take: its text plus the horizontal padding on both sides. It
        // must be known before the button is drawn, to choose the line it goes on.
        const float button_w =
            ImGui::CalcTextSize(tr(S{127} /* Download */)).x + 2 * ImGui::GetStyle().FramePadding.x;
        ImGui::SameLine();
        if (ImGui::GetContentRegionAvail().x < button_w) ImGui::NewLine();
        if (ImGui::SmallButton(tr(S{127} /* Download */))) open_or_tell(release->url);
    }
    ImGui::Separator();
    if (screen == LauncherScreen::main_tabs)
        draw_main();
    else
        draw_wizard();

    // The message itself says whether the popup is wanted: while it is not empty, the popup is
    // opened from here, in the same ID scope as the BeginPopupModal below, which ImGui needs to
    // match the two.
    if (!error_message.empty()) {
        ImGui::OpenPopup("##err");
        if (ImGui::BeginPopupModal("##err", nullptr,
                                   ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize)) {
            ImGui::TextColored(ui::kError, "%s", tr(S{109} /* Error */));
            ImGui::PushTextWrapPos(560 * s);
            ImGui::TextUnformatted(error_message.c_str());
            ImGui::PopTextWrapPos();
            if (ImGui::Button("OK")) {
                // Both steps are needed: if the text stayed, the next frame would open the popup
                // again.
                error_message.clear();
                ImGui::CloseCurrentPopup();
            }
            // Applies to the item drawn just before, the OK button, so it must stay directly after
            // it.
            ImGui::SetItemDefaultFocus();
            ImGui::EndPopup();
        }
    }
    // End is due whatever Begin returned. The toast comes after it, so it is not part of this
    // window.
    ImGui::End();
    ui::draw_toast();
}

// Called by draw for the three wizard steps alone: `step` indexes kTitles, and the value of
// main_tabs would fall past its end.
void Launcher::Impl::draw_wizard() {
    const float s = ui::scale();
    static const S kTitles[3] = {S{92} /* Welcome */, S{94} /* Your files */, S{96} /* Prepare */};
    const int step = int(screen);  // 0, 1, 2: the wizard's steps in order
    ImGui::TextColored(ui::kHelp, "%d / 3", step + 1);
    ImGui::SameLine();
    ImGui::TextColored(ui::kTitle, "%s", tr(kTitles[step]));
    ImGui::Separator();

    const ImGuiStyle& style = ImGui::GetStyle();
    // Room kept under the scrolling part for the separator and the row of buttons. BeginChild
    // takes it as a negative height, meaning all the space except this much.
    const float bottom = ImGui::GetFrameHeightWithSpacing() + style.ItemSpacing.y * 2;
    // Read once, so that the whole frame is drawn from one answer even if the job ends meanwhile.
    const bool running = job.running.load();
    bool next_ok = false;
    ImGui::BeginChild("##wiz", ImVec2(0, -bottom));
    ImGui::PushTextWrapPos(0.0f);
    if (screen == LauncherScreen::wizard_step1) {
        ImGui::TextUnformatted(tr(S{93} /* To play you need the fi… */));
        ImGui::Spacing();
        language_row();
        next_ok = true;
    } else if (screen == LauncherScreen::wizard_step2) {
        ImGui::TextUnformatted(tr(S{95} /* Choose the folder or th… */));
        ImGui::Spacing();
        // The choice does not come back here: the dialog's callback leaves the paths in the
        // mailbox, and poll_job takes them and starts the scan. These buttons leave auto_install
        // alone, so installing waits for step 3.
        if (ImGui::Button(tr(S{100} /* Choose folder… */))) choose_folder();
        ImGui::SameLine();
        if (ImGui::Button(tr(S{101} /* Choose files… */))) choose_files();
        ImGui::Spacing();
        if (running) ImGui::TextColored(ui::kHelp, "%s", tr(S{107} /* Scanning… */));
        piece_table(true);
        if (scan_valid && !running) offer_lines();
        // Next waits for the scan to end. One usable piece is then enough to go on, for instance
        // the disk alone; with everything already in the library, no scan is needed at all.
        next_ok = !running && ((scan_valid && found_pieces()) || all_ready());
    } else {
        ImGui::TextUnformatted(tr(S{97} /* They are copied to the… */));
        ImGui::Spacing();
        // The button is drawn only while no job runs, so a second install cannot be started over
        // the first.
        if (running) {
            ImGui::TextUnformatted(tr(S{106} /* Preparing… */));
            progress_area();
        } else {
            // A failed install stays readable under the button, which
            // tries again (its cause may have been put right meanwhile).
            if (scan_valid && found_pieces() && big_button(tr(S{105} /* Prepare */), true)) start_install();
            // start_install clears this text, so it goes away as soon as a new try begins.
            if (!job_error.empty()) wrapped(ui::kError, job_error);
        }
        // The pieces the scan found are the ones about to be installed.
        piece_table(true);
    }
    ImGui::PopTextWrapPos();
    ImGui::EndChild();

    ImGui::Separator();
    // At step 1, step - 1 would be -1, which is no screen. During a job, Back is off so that the
    // screen stays on the step the job belongs to.
    ImGui::BeginDisabled(screen == LauncherScreen::wizard_step1 || running);
    if (ImGui::Button(tr(S{99} /* Back */), ImVec2(120 * s, 0))) {
        screen = LauncherScreen(step - 1);
        job_error.clear();  // a failed install's reason belongs to step 3
    }
    ImGui::EndDisabled();
    // Step 3 has no Next: poll_job moves on to the main tabs once an install has succeeded and the
    // library is complete.
    if (screen != LauncherScreen::wizard_step3) {
        ImGui::SameLine();
        ImGui::BeginDisabled(!next_ok);
        if (ImGui::Button(tr(S{98} /* Next */), ImVec2(120 * s, 0))) screen = LauncherScreen(step + 1);
        ImGui::EndDisabled();
    }
}

// Every offered file the last scan could not use, with its reason.
void Launcher::Impl::offer_lines() {
    for (const ScanIssue& line : job.last_report().lines)
        ImGui::TextColored(ui::kHelp, "%s: %s", line.name.c_str(), line.message.c_str());
}

void Launcher::Impl::progress_area() {
    const std::string stage = job.step();
    // A width of -FLT_MIN makes the bar reach the right edge of the space available.
    ImGui::ProgressBar(float(job.progress.load()), ImVec2(-FLT_MIN, 0), step_text(stage));
}

void Launcher::Impl::draw_main() {
    // Titles and IDs are in the order of LauncherTab, since the loop turns the index straight into
    // a tab. A new tab needs its place in the enum, in both arrays, in the loop's limit and in the
    // switch.
    static const S kTabs[5] = {S{56} /* Play */, S{48} /* Controls */, S{47} /* Video and sound */,
                               S{57} /* Files */, S{58} /* About */};
    // ImGui builds the tab's ID from "###" onwards and ignores the text before it, so the selected
    // tab survives a change of language.
    static const char* const kTabIds[5] = {"###tab0", "###tab1", "###tab2", "###tab3", "###tab4"};
    if (ImGui::BeginTabBar("##tabs")) {
        for (int k = 0; k < 5; ++k) {
            const LauncherTab tab = LauncherTab(k);
            const std::string label = std::string(tr(kTabs[k])) + kTabIds[k];
            const ImGuiTabItemFlags flags = tab_request == tab ? ImGuiTabItemFlags_SetSelected : 0;
            // True just for the tab being shown, so one body runs per frame; EndTabItem is due
            // only in that case.
            if (!ImGui::BeginTabItem(label.c_str(), nullptr, flags)) continue;
            // First frame of another tab: the settings changed in the one just left are saved, and
            // ctx.capture goes back to -1 so that its value does not carry over.
            if (tab != current_tab) {
                save();
                current_tab = tab;
                ctx.capture = -1;
            }
            ImGui::BeginChild("##tab", ImVec2(0, 0));
            switch (tab) {
                case LauncherTab::play:
                    draw_play();
                    break;
                case LauncherTab::controls:
                    panels::controls(ctx);
                    break;
                case LauncherTab::video_audio:
                    panels::video_audio(ctx);
                    break;
                case LauncherTab::files:
                    draw_files();
                    break;
                case LauncherTab::about:
                case LauncherTab::none:
                    draw_about();
                    break;
            }
            ImGui::EndChild();
            ImGui::EndTabItem();
        }
        ImGui::EndTabBar();
    }
    // The request lasts one frame; kept, it would force the same tab again and the player could
    // not leave it.
    tab_request = LauncherTab::none;
}

void Launcher::Impl::switch_version(const std::string& crc) {
    if (job.running.load()) {
        // An import rewrites library.json: switching now would overwrite
        // its result from a stale read.
        ui::toast(tr(S{106} /* Preparing… */));
        return;
    }
    Library updated;
    std::string text;
    // The new library goes into a copy and replaces the current one only on success. After a
    // failure the launcher keeps the version it had, and the toast gives the reason.
    if (select_program(data_dir, crc, &updated, &text))
        library = updated;
    else
        ui::toast(text, ui::kError);
}

void Launcher::Impl::draw_play() {
    ImGui::Spacing();
    if (big_button(tr(S{59} /* PLAY */), ready())) {
        // Saved before leaving, because the game reads its settings from game.ini and not from
        // this object. `result` is 1 for PLAY, and `leave` ends the launcher's loop.
        save();
        result = 1;
        leave = true;
    }
    if (!ready()) colored(ui::kError, tr(S{60} /* Files are missing: add… */));
    ImGui::Spacing();
    if (panels::begin_rows("##ver")) {
        panels::row_label(tr(S{61} /* Game version */));
        if (library.program.crc.empty()) {
            colored(ui::kHelp, "-");  // nothing installed yet
        } else if (library.programs.size() < 2) {
            // With a single version there is nothing to choose, so its name is plain text instead
            // of a list.
            colored(ui::kValue, program_label(library.program));
        } else {
            ImGui::BeginDisabled(job.running.load());
            if (ImGui::BeginCombo("##rev", program_label(library.program).c_str())) {
                // The choice is noted in the loop and acted on after EndCombo: switch_version may
                // replace `library`, whose `programs` the loop is walking and `p` refers to.
                std::string chosen;
                for (size_t i = 0; i < library.programs.size(); ++i) {
                    const ProgramInfo& p = library.programs[i];
                    // Two versions may carry the same label; the index keeps their ImGui IDs
                    // apart.
                    ImGui::PushID(int(i));
                    if (ImGui::Selectable(program_label(p).c_str(), p.crc == library.program.crc))
                        chosen = p.crc;
                    ImGui::PopID();
                }
                ImGui::EndCombo();
                if (!chosen.empty() && chosen != library.program.crc) switch_version(chosen);
            }
            ImGui::EndDisabled();
        }
        panels::row_label(tr(S{104} /* Hard disk */));
        if (library.disk_sha1.empty())
            colored(ui::kHelp, "-");
        else
            colored(ui::kValue, disk_origin_text(library));
        panels::end_rows();
    }
    // Shown only when the game can start; until then the line about missing files is the one that
    // matters.
    if (ready() && !library.program.tested) wrapped(ui::kCapture, tr(S{63} /* This version is not tes… */));
    ImGui::Spacing();
    ImGui::TextColored(ui::kTitle, "%s", tr(S{64} /* Operator settings */));
    ImGui::Separator();
    panels::operator_dips(settings);
}

void Launcher::Impl::draw_files() {
    const std::string folder = path_to_utf8(data_dir);
    if (panels::begin_rows("##data")) {
        panels::row_label(tr(S{110} /* Data folder */));
        wrapped(ui::kValue, folder);
        panels::end_rows();
    }
    if (ImGui::Button(tr(S{113} /* Open data folder */))) open_or_tell(folder);
    ImGui::Spacing();
    piece_table(false);
    ImGui::Spacing();
    const bool running = job.running.load();
    ImGui::BeginDisabled(running);
    if (ImGui::Button(tr(S{100} /* Choose folder… */))) {
        // Files added from this tab are installed without another click: when the scan ends,
        // poll_job sees the flag and starts the install if pieces were found. A cancelled dialog
        // clears it.
        auto_install = true;
        choose_folder();
    }
    ImGui::SameLine();
    if (ImGui::Button(tr(S{112} /* Add files… */))) {
        auto_install = true;
        choose_files();
    }
    ImGui::EndDisabled();
    if (running) progress_area();
    if (!job_error.empty()) wrapped(ui::kError, job_error);
    // Reasons from an offer made in the wizard are not repeated here; add_inputs sets the flag
    // according to the screen on which the offer was taken.
    if (!running && offered_on_main) {
        ImGui::PushTextWrapPos(0.0f);
        offer_lines();
        ImGui::PopTextWrapPos();
    }
    ImGui::Spacing();
    ImGui::Separator();
    // Opens the question only; nothing is removed until Delete is pressed in the popup.
    if (ImGui::Button(tr(S{114} /* Delete saved games */))) ImGui::OpenPopup("##del");
    if (ImGui::BeginPopupModal("##del", nullptr,
                               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::TextUnformatted(tr(S{115} /* Delete the saved games?… */));
        if (ImGui::Button(tr(S{117} /* Cancel */))) ImGui::CloseCurrentPopup();
        // Refers to the item just drawn, so Cancel has the initial focus and a hasty confirmation
        // deletes nothing. Moving the line below Delete would turn that round.
        ImGui::SetItemDefaultFocus();
        ImGui::SameLine();
        if (ImGui::Button(tr(S{116} /* Delete */))) {
            delete_saved_games(data_dir);
            ui::toast(tr(S{118} /* Saved games deleted */));
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
}

void Launcher::Impl::draw_about() {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextColored(ui::kTitle, "%s", tr(S{0} /* Zorvath Rampart (recomp) */));
    ImGui::Text("%s %s (%s) \xc2\xb7 %s %d", tr(S{120} /* Version */), kVersion, kCommit,
                tr(S{123} /* online protocol */), net_protocol_version());
    if (ImGui::Button(tr(S{124} /* Project page */))) open_or_tell(kProjectUrl);
    ImGui::SameLine();
    // The box writes straight into the settings; leaving the tab or pressing PLAY saves them.
    ImGui::Checkbox(tr(S{125} /* Check for updates at st… */), &settings.check_updates);
    language_row();
    ImGui::Spacing();
    ImGui::TextUnformatted(tr(S{121} /* Recompilation of Zorvat… */));
    ImGui::Spacing();
    ImGui::TextColored(ui::kTitle, "%s", tr(S{122} /* Licenses */));
    ImGui::Separator();
    for (const char* line : kComponents) ImGui::BulletText("%s", line);
    ImGui::BulletText("%s", tr(S{135} /* Board and DCS sound emu… */));
    ImGui::PopTextWrapPos();
}

void Launcher::Impl::language_row() {
    if (!panels::begin_rows("##lang")) return;
    panels::row_label(tr(S{133} /* Idioma / Language */));
    static const char* const kCodes[3] = {"auto", "es", "en"};
    // A value other than "es" or "en" shows as automatic. The index serves both kCodes and
    // `names`, which must keep the same order.
    const int current = settings.language == "es" ? 1 : settings.language == "en" ? 2 : 0;
    const char* names[3] = {tr(S{134} /* automatic */), "Espa\xc3\xb1ol", "English"};
    if (ImGui::BeginCombo("##langsel", names[current])) {
        for (int i = 0; i < 3; ++i) {
            // Choosing the language already in use changes nothing and saves nothing.
            if (ImGui::Selectable(names[i], i == current) && i != current) {
                settings.language = kCodes[i];
                settings.apply_language();
                save();
            }
        }
        ImGui::EndCombo();
    }
    panels::end_rows();
}

// With scan_view, used by the wizard, a piece counts if it is in the library or in a valid scan;
// without it, as in the Files tab, the library alone decides.
void Launcher::Impl::piece_table(bool scan_view) {
    if (!ImGui::BeginTable("##pieces", 3, ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_RowBg)) return;
    ImGui::TableSetupColumn("p", ImGuiTableColumnFlags_WidthStretch, 0.45f);
    ImGui::TableSetupColumn("e", ImGuiTableColumnFlags_WidthStretch, 0.15f);
    ImGui::TableSetupColumn("d", ImGuiTableColumnFlags_WidthStretch, 0.4f);
    const bool scan_counts = scan_view && scan_valid;
    const ScanResult& r = job.last_scan();
    auto row = [](const std::string& label, bool ok, const std::string& detail) {
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        ImGui::TextUnformatted(label.c_str());
        ImGui::TableSetColumnIndex(1);
        ImGui::TextColored(ok ? ui::kToast : ui::kError, "%s",
                           tr(ok ? S{102} /* ok */ : S{103} /* missing */));
        ImGui::TableSetColumnIndex(2);
        ImGui::TextColored(ui::kValue, "%s", detail.c_str());
    };
    {
        std::string detail;
        bool ok;
        // A program the scan recognised shows that ROM's label. If the scan has a program but no
        // known ROM for it, the row is still ok, and its detail can only come from the library.
        if (scan_counts && r.active && r.active->rom) {
            const KnownRom& rom = *r.active->rom;
            detail = rom.tested ? rom.label : std::string(rom.label) + " " + tr(S{62} /* (untested) */);
            ok = true;
        } else {
            if (library_ok && !library.program.crc.empty()) detail = program_label(library.program);
            ok = (scan_counts && r.active) || piece_in_lib(Part::u98);
        }
        row(part_label(Part::u98), ok, detail);
    }
    for (Part p : kSoundPartsList)
        row(part_label(p), (scan_counts && r.sound.count(p)) || piece_in_lib(p), "");
    std::string detail;
    // The scanned disk goes before the installed one, and its name is cut to the last part of the
    // path: "a/b.chd" shows as "b.chd".
    if (scan_counts && r.disk)
        detail = path_to_utf8(path_from_utf8(r.disk->found.name).filename());
    else if (library_ok && !library.disk_sha1.empty())
        detail = disk_origin_text(library);
    const bool disk_ok = (library_ok && !library.disk_sha1.empty()) || (scan_counts && r.disk);
    row(tr(S{104} /* Hard disk */), disk_ok, detail);
    ImGui::EndTable();
}
