// The in-game menu over the frozen game: its window with four tabs (video
// and sound, controls, game settings, save states) and the bottom buttons,
// the routing of input events while it is open, the application of changed
// settings, and saving the settings when it closes.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "frontend/host.h"
#include "frontend/ui.h"
#include "gamedata/messages.h"

namespace {

constexpr float kMenuW = 620, kMenuH = 640;  // at display scale 1
constexpr float kMenuFill = 0.94f;           // at most this part of the display
constexpr float kThumbW = 96;                // slot picture width at scale 1
constexpr int kTabs = 4;
constexpr S kTabTitles[kTabs] = {S{47} /* Video and sound */, S{48} /* Controls */, S{49} /* Game */,
                                 S{50} /* Save states */};

}  // namespace

bool Host::open_menu() {
    // The menu draws through the interface layer; without it there is no
    // menu, and the game goes on.
    if (!ui::ready()) return false;
    menu_tab = MenuTab::none;
    menu_focus = true;
    menu_open = true;
    panel.capture = -1;
    ui::release_keys();  // keys let go while the game ran were not seen
    return true;
}

void Host::menu_event(const SDL_Event& e, FrameAction& action) {
    if (e.type == SDL_CONTROLLERDEVICEADDED || e.type == SDL_CONTROLLERDEVICEREMOVED) {
        FrameAction scratch = FrameAction::Continue;
        handle_event(e, scratch);
        return;
    }
    if (e.type == SDL_QUIT) {
        action = FrameAction::Quit;
        quit_all = true;
        return;
    }
    if (panel.capture >= 0) {
        panels::capture_event(panel, e);
        if (panels::is_release(e)) ui::process_event(e);
        return;
    }
    // The shoulder buttons and Ctrl+PageUp/PageDown turn the tabs, for a
    // player without a mouse.
    int turn = 0;
    if (e.type == SDL_CONTROLLERBUTTONDOWN && e.cbutton.button == SDL_CONTROLLER_BUTTON_LEFTSHOULDER)
        turn = -1;
    if (e.type == SDL_CONTROLLERBUTTONDOWN && e.cbutton.button == SDL_CONTROLLER_BUTTON_RIGHTSHOULDER)
        turn = 1;
    if (e.type == SDL_KEYDOWN && (e.key.keysym.mod & KMOD_CTRL) != 0) {
        if (e.key.keysym.scancode == SDL_SCANCODE_PAGEUP) turn = -1;
        if (e.key.keysym.scancode == SDL_SCANCODE_PAGEDOWN) turn = 1;
    }
    if (turn != 0) {
        menu_tab = MenuTab((int(menu_shown_tab) + turn + kTabs) % kTabs);
        return;
    }
    const bool f10 = e.type == SDL_KEYDOWN && !e.key.repeat && e.key.keysym.scancode == SDL_SCANCODE_F10;
    const bool pad_close =
        e.type == SDL_CONTROLLERBUTTONDOWN &&
        (e.cbutton.button == SDL_CONTROLLER_BUTTON_GUIDE || e.cbutton.button == SDL_CONTROLLER_BUTTON_START);
    if (f10 || pad_close)
        menu_open = false;
    else
        ui::process_event(e);
}

void Host::menu_draw() {
    ui::begin_frame();
    panels::sync_nav(panel);
    const ImGuiIO& io = ImGui::GetIO();
    const ImGuiStyle& style = ImGui::GetStyle();

    // Esc or B goes back to the game unless something else takes it: a
    // capture or its pause, an open list, an active widget.
    if (panel.capture < 0 && panel.nav_cooldown <= 0 && !popup_open && !ImGui::IsAnyItemActive() &&
        (ImGui::IsKeyPressed(SDL_SCANCODE_ESCAPE, false) ||
         ImGui::IsNavInputTest(ImGuiNavInput_Cancel, ImGuiInputReadMode_Pressed)))
        menu_open = false;

    const float s = ui::scale();
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(std::min(s * kMenuW, kMenuFill * io.DisplaySize.x),
                                    std::min(s * kMenuH, kMenuFill * io.DisplaySize.y)),
                             ImGuiCond_Always);
    if (menu_focus) {
        ImGui::SetNextWindowFocus();
        menu_focus = false;
    }
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_NoSavedSettings;
    ImGui::Begin("##f10", nullptr, flags);
    ImGui::TextColored(ui::kTitle, "%s", tr(S{46} /* SETTINGS */));
    ImGui::Separator();

    const float bottom =
        ImGui::GetTextLineHeightWithSpacing() + ImGui::GetFrameHeightWithSpacing() + 2 * style.ItemSpacing.y;
    // Flattened: the gamepad and the arrow keys move straight from the tabs
    // into the rows and on to the bottom buttons.
    ImGui::BeginChild("##body", ImVec2(0, -bottom), false, ImGuiWindowFlags_NavFlattened);
    panel.audio = stream != nullptr;
    if (ImGui::BeginTabBar("##tabs")) {
        for (int k = 0; k < kTabs; ++k) {
            const MenuTab tab = MenuTab(k);
            const ImGuiTabItemFlags tab_flags = menu_tab == tab ? ImGuiTabItemFlags_SetSelected : 0;
            if (!ImGui::BeginTabItem(tr(kTabTitles[k]), nullptr, tab_flags)) continue;
            menu_shown_tab = tab;
            switch (tab) {
                case MenuTab::video_audio:
                    panels::video_audio(panel);
                    break;
                case MenuTab::controls:
                    panels::controls(panel);
                    break;
                case MenuTab::game:
                    ImGui::PushStyleColor(ImGuiCol_Text, ui::kHelp);
                    ImGui::TextWrapped("%s", tr(S{78} /* Changes on this tab app… */));
                    ImGui::PopStyleColor();
                    panels::operator_dips(settings);
                    if (ImGui::Button(tr(S{79} /* Apply and restart */))) {
                        machine.dsw = settings.dsw();
                        menu_action = FrameAction::Reset;
                        menu_open = false;
                    }
                    break;
                case MenuTab::save_states:
                    slots_tab(menu_action);
                    break;
                case MenuTab::none:
                    break;
            }
            ImGui::EndTabItem();
        }
        ImGui::EndTabBar();
    }
    menu_tab = MenuTab::none;
    ImGui::EndChild();
    ImGui::Separator();

    if (ImGui::Button(tr(S{52} /* Back to the game */))) menu_open = false;
    ImGui::SameLine();
    if (ImGui::Button(tr(S{51} /* Restart the game */))) {
        machine.dsw = settings.dsw();
        menu_action = FrameAction::Reset;
        menu_open = false;
    }
    if (opts.from_launcher) {
        ImGui::SameLine();
        if (ImGui::Button(tr(S{53} /* Quit to the launcher */))) {
            menu_action = FrameAction::Quit;
            menu_open = false;
        }
    }
    ImGui::TextColored(
        ui::kHelp, "%s",
        tr(panel.capture >= 0 ? S{33} /* Esc or hold a gamepad b… */ : S{55} /* Esc or B: back to the g… */));
    popup_open = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
    ImGui::End();
    ui::draw_toast();
    ui::end_frame();

    if (panel.changed_fullscreen)
        SDL_SetWindowFullscreen(window, settings.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    if (panel.changed_video) apply_video();
    if (panel.changed_display) panels::apply_display(window, settings);
    if (panel.changed_volume && stream) stream->set_gain(float(settings.volume) / 100.0f);
    panel.changed_fullscreen = panel.changed_video = panel.changed_display = panel.changed_volume = false;
}

void Host::slots_tab(FrameAction& action) {
    ImGui::PushStyleColor(ImGuiCol_Text, ui::kHelp);
    ImGui::TextWrapped("%s", tr(S{91} /* In game: F5 saves and F… */));
    ImGui::PopStyleColor();
    const float s = ui::scale();
    free_dead_textures();
    if (!ImGui::BeginTable("##slots", 2, ImGuiTableFlags_SizingStretchSame)) return;
    const float w = kThumbW * s, h = 240 * w / 320;
    for (int i = 0; i < 10; ++i) {
        SlotView& view = slots[size_t(i)];
        if (!view.refreshed) refresh_slot(i);
        ImGui::TableNextColumn();
        ImGui::PushID(i);
        if (view.thumb) {
            ImGui::Image(reinterpret_cast<ImTextureID>(view.thumb), ImVec2(w, h));
        } else {
            const ImVec2 at = ImGui::GetCursorScreenPos();
            ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + w, at.y + h),
                                                      ImGui::GetColorU32(ImGuiCol_FrameBg));
            ImGui::Dummy(ImVec2(w, h));
        }
        ImGui::SameLine();
        ImGui::BeginGroup();
        ImGui::TextColored(slot == i ? ui::kTitle : ui::kText, "%s", fmt(S{82} /* Slot %d */, i + 1).c_str());
        ImGui::TextColored(ui::kHelp, "%s", view.valid ? view.date.c_str() : tr(S{83} /* empty */));
        if (ImGui::SmallButton(tr(S{84} /* Save */))) {
            slot = i;
            save_slot(i);
        }
        ImGui::SameLine();
        ImGui::BeginDisabled(!view.valid);
        if (ImGui::SmallButton(tr(S{85} /* Load */))) {
            slot = i;
            if (load_slot(i, action)) menu_open = false;
        }
        ImGui::EndDisabled();
        ImGui::EndGroup();
        ImGui::PopID();
    }
    ImGui::EndTable();
}

void Host::autosave_settings() {
    if (net_active || settings_path.empty()) return;
    std::string err;
    if (!settings.save(settings_path, &err)) {
        std::fprintf(stderr, "[ui] %s\n", err.c_str());
        ui::toast(tr(S{54} /* Could not save */), ui::kError);
    }
}
