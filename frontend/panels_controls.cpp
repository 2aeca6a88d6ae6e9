// The controls panel (player choice, device and gamepad rows, the binding
// table with live highlighting and capture), the capture's event routing and
// the navigation switch around a capture.
#include <imgui.h>

#include <algorithm>
#include <string>

#include "frontend/panels.h"
#include "frontend/panels_widgets.h"
#include "frontend/settings.h"
#include "frontend/ui.h"
#include "gamedata/messages.h"

namespace panels {

namespace {

constexpr int kAxisHeld = 16000;  // an axis binding is held above this
// The buttons' names, in the order of the bindings.
constexpr S kButtonNames[kButtonCount] = {
    S{34} /* Quick punch */, S{35} /* Medium punch */, S{36} /* Fierce punch */, S{37} /* Quick kick */,
    S{38} /* Medium kick */, S{39} /* Fierce kick */,  S{40} /* Up */,           S{41} /* Down */,
    S{42} /* Left */,        S{43} /* Right */,        S{44} /* Start */,        S{45} /* Coin */};

std::string pad_name(const Ctx& ctx, int i) {
    if (i < 0) return tr(S{27} /* none */);
    std::string text = "#";
    text.append(std::to_string(i + 1)).append(" ");
    if (i >= int(ctx.pads->size())) return text.append(tr(S{28} /* not connected */));
    const char* name = SDL_GameControllerName((*ctx.pads)[size_t(i)]);
    return text.append(name ? name : "?");
}

bool row_held(const Ctx& ctx, const PlayerControls& p, int row) {
    if (p.device != 2) {
        const Uint8* keys = SDL_GetKeyboardState(nullptr);
        const int32_t sc = p.keys[size_t(row)];
        if (keys && sc > 0 && sc < SDL_NUM_SCANCODES && keys[sc]) return true;
    }
    if (p.device == 1 || p.pad_index < 0 || p.pad_index >= int(ctx.pads->size())) return false;
    const PadBinding& b = p.pad[size_t(row)];
    if (b.code < 0) return false;
    SDL_GameController* pad = (*ctx.pads)[size_t(p.pad_index)];
    if (b.kind == PadBinding::button)
        return SDL_GameControllerGetButton(pad, SDL_GameControllerButton(b.code)) != 0;
    return SDL_GameControllerGetAxis(pad, SDL_GameControllerAxis(b.code)) > kAxisHeld;
}

void label_cell(const char* text, bool excluded) {
    if (excluded)
        ImGui::TextColored(ui::kHelp, "-");
    else
        ImGui::TextColored(ui::kValue, "%s", text);
}

void binding_table(Ctx& ctx, PlayerControls& p) {
    const int player = ctx.player;
    const ImGuiTableFlags flags = ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_RowBg;
    if (!ImGui::BeginTable("##btns", 3, flags)) return;
    ImGui::TableSetupColumn("a", ImGuiTableColumnFlags_WidthStretch, 0.4f);
    ImGui::TableSetupColumn(tr(S{29} /* Keyboard */), ImGuiTableColumnFlags_WidthStretch, 0.3f);
    ImGui::TableSetupColumn(tr(S{22} /* Gamepad */), ImGuiTableColumnFlags_WidthStretch, 0.3f);
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(1);
    ImGui::TextColored(ui::kHelp, "%s", tr(S{29} /* Keyboard */));
    ImGui::TableSetColumnIndex(2);
    ImGui::TextColored(ui::kHelp, "%s", tr(S{22} /* Gamepad */));
    for (int row = 0; row < kButtonCount; ++row) {
        ImGui::PushID(row);
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        const bool capturing = ctx.capture == row;
        const bool lit = !capturing && row_held(ctx, p, row);
        ImGui::PushStyleColor(ImGuiCol_Text, lit ? ui::kToast : ui::kText);
        if (ImGui::Selectable(tr(kButtonNames[row]), capturing, ImGuiSelectableFlags_SpanAllColumns))
            ctx.capture = row;
        ImGui::PopStyleColor();
        ImGui::TableSetColumnIndex(1);
        if (capturing) {
            ImGui::TextColored(ui::kCapture, "%s", tr(S{30} /* press a key or button */));
        } else {
            label_cell(ctx.settings->key_label(player, row).c_str(), p.device == 2);
            ImGui::TableSetColumnIndex(2);
            label_cell(ctx.settings->pad_label(player, row).c_str(), p.device == 1);
        }
        ImGui::PopID();
    }
    ImGui::EndTable();
}

}  // namespace

void controls(Ctx& ctx) {
    for (int i = 0; i < 2; ++i) {
        if (i == 1) ImGui::SameLine();
        if (ImGui::RadioButton(tr(i == 0 ? S{20} /* Player 1 */ : S{21} /* Player 2 */), ctx.player == i)) {
            ctx.player = i;
            ctx.capture = -1;
        }
    }
    PlayerControls& p = ctx.settings->players[size_t(ctx.player)];
    if (begin_rows("##pad")) {
        row_label(tr(S{23} /* Plays with */));
        choice("##dev", &p.device,
               {S{24} /* keyboard and gamepad */, S{25} /* keyboard only */, S{26} /* gamepad only */});
        row_label(tr(S{22} /* Gamepad */));
        ImGui::BeginDisabled(p.device == 1);
        // Entries -1 (none) and at least two pads, connected or not.
        const int n = std::max(int(ctx.pads->size()), 2) + 1;
        int i = list_combo("##padsel", n, p.pad_index + 1, p.pad_index + 1,
                           [&](int k) { return pad_name(ctx, k - 1); });
        if (i >= 0) p.pad_index = i - 1;
        ImGui::EndDisabled();
        end_rows();
    }
    binding_table(ctx, p);
    if (ctx.capture < 0) {
        ImGui::TextColored(ui::kHelp, "%s", tr(S{130} /* Press a button or key t… */));
        if (ImGui::Button(tr(S{31} /* Default controls */))) {
            ctx.settings->reset_bindings(ctx.player);
            ui::toast(tr(S{32} /* Default controls restor… */));
        }
    }
}

void capture_event(Ctx& ctx, const SDL_Event& e) {
    if (ctx.capture < 0) return;
    if (ctx.settings->capture(e, ctx.player, ctx.capture, *ctx.pads) == 0) return;
    ctx.capture = -1;
    ctx.nav_cooldown = kNavCooldown;
}

bool is_release(const SDL_Event& e) {
    return e.type == SDL_KEYUP || e.type == SDL_MOUSEBUTTONUP || e.type == SDL_CONTROLLERBUTTONUP;
}

void sync_nav(Ctx& ctx) {
    const bool on = ctx.capture == -1 && ctx.nav_cooldown <= 0;
    ImGuiIO& io = ImGui::GetIO();
    const ImGuiConfigFlags nav = ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
    if (on)
        io.ConfigFlags |= nav;
    else
        io.ConfigFlags &= ~nav;
    if (ctx.capture == -1 && ctx.nav_cooldown > 0) --ctx.nav_cooldown;
}

}  // namespace panels
