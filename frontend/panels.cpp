// Row blocks, choices, the video and sound rows and the operator rows.
#include "frontend/panels.h"

#include <imgui.h>

#include <algorithm>
#include <initializer_list>

#include "frontend/panels_widgets.h"
#include "frontend/settings.h"
#include "gamedata/messages.h"

namespace panels {

// On false no table is open, so callers must skip both the rows and end_rows; on true end_rows has
// to follow.
bool begin_rows(const char* id) {
    if (!ImGui::BeginTable(id, 2, ImGuiTableFlags_SizingStretchProp)) return false;
    ImGui::TableSetupColumn("l", ImGuiTableColumnFlags_WidthStretch, 0.45f);
    ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch, 0.55f);
    return true;
}

void row_label(const char* text) {
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    // Lowers the label by the frame padding, so that its baseline matches the framed widget in the
    // value cell.
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(text);
    ImGui::TableSetColumnIndex(1);
    // A tiny negative width stretches the next widget to the cell's right edge. It holds for one
    // item only, so each row sets it again.
    ImGui::SetNextItemWidth(-FLT_MIN);
}

void end_rows() {
    ImGui::EndTable();
}

// `preview` must be an index that `name` accepts, as it is named even while the list is closed.
// `selected` may lie outside the list: then no entry is highlighted.
int list_combo(const char* id, int n, int preview, int selected,
               const std::function<std::string(int)>& name) {
    int clicked = -1;
    if (!ImGui::BeginCombo(id, name(preview).c_str())) return clicked;
    for (int i = 0; i < n; ++i) {
        // The index as ID keeps entries with equal texts apart.
        ImGui::PushID(i);
        if (ImGui::Selectable(name(i).c_str(), i == selected)) clicked = i;
        if (i == selected) ImGui::SetItemDefaultFocus();
        ImGui::PopID();
    }
    ImGui::EndCombo();
    return clicked;
}

// Needs at least one item, or the clamp has no valid range. A stored 5 over three items previews
// entry 2, highlights none and stays 5 until a click. Clicking the entry already selected also
// returns true.
bool choice(const char* id, int* value, std::initializer_list<S> items) {
    const int n = int(items.size());
    const S* list = items.begin();
    int i = list_combo(id, n, std::clamp(*value, 0, n - 1), *value,
                       [&](int k) { return std::string(tr(list[k])); });
    if (i < 0) return false;
    *value = i;
    return true;
}

bool yes_no(const char* id, bool* value) {
    int index = *value ? 0 : 1;
    if (!choice(id, &index, {S{80} /* yes */, S{81} /* no */})) return false;
    *value = index == 0;
    return true;
}

// Widgets write into the settings at once; the change flags in ctx only tell the owner which of
// them need an action. Sound filter, scanlines and CRT effect raise no flag here.
void video_audio(Ctx& ctx) {
    Settings& s = *ctx.settings;
    if (!begin_rows("##va")) return;
    row_label(tr(S{1} /* Volume */));
    if (ctx.audio) {
        if (ImGui::SliderInt("##vol", &s.volume, 0, 400, "%d %%")) ctx.changed_volume = true;
        row_label(tr(S{17} /* Sound filter */));
        // `choice` edits an int, so the bool goes through a local index and is written back only
        // after a click.
        int filter = s.audio_filter ? 1 : 0;
        if (choice("##sfilt", &filter,
                   {S{18} /* off (direct output) */, S{19} /* like the cabinet (softe… */}))
            s.audio_filter = filter == 1;
    } else {
        ImGui::TextDisabled("%s", tr(S{2} /* (no audio) */));
    }
    row_label(tr(S{128} /* Monitor */));
    // Fills the value cell and raises changed_display itself.
    display_choice(ctx);
    row_label(tr(S{3} /* Fullscreen */));
    if (yes_no("##fs", &s.fullscreen)) ctx.changed_fullscreen = true;
    row_label(tr(S{4} /* Filter */));
    // The list puts smooth first, so the index is the inverse of filter_linear: true shows entry
    // 0, and picking entry 1 stores false.
    int sharp = s.filter_linear ? 0 : 1;
    if (choice("##filter", &sharp, {S{6} /* smooth */, S{7} /* sharp */})) {
        s.filter_linear = sharp == 0;
        ctx.changed_video = true;
    }
    row_label(tr(S{5} /* Vertical sync (no teari… */));
    if (yes_no("##vsync", &s.vsync)) ctx.changed_video = true;
    row_label(tr(S{8} /* Integer scaling */));
    if (yes_no("##int", &s.integer_scale)) ctx.changed_video = true;
    row_label(tr(S{9} /* Scanlines */));
    choice("##scan", &s.scanlines, {S{10} /* off */, S{11} /* soft */, S{12} /* strong */});
    row_label(tr(S{13} /* CRT effect (curve and m… */));
    choice("##crt", &s.crt, {S{14} /* off */, S{15} /* subtle */, S{16} /* strong */});
    end_rows();
}

void operator_dips(Settings& s) {
    if (!begin_rows("##dips")) return;
    row_label(tr(S{65} /* Blood */));
    choice("##blood", &s.blood_level,
           {S{66} /* none */, S{67} /* low */, S{68} /* medium */, S{69} /* high */});
    row_label(tr(S{70} /* Blood color */));
    int white = s.blood_white ? 1 : 0;
    if (choice("##bcol", &white, {S{71} /* red */, S{72} /* white */})) s.blood_white = white == 1;
    row_label(tr(S{73} /* Finishing moves */));
    yes_no("##fin", &s.finishing_moves);
    row_label(tr(S{74} /* Demo sounds */));
    yes_no("##demo", &s.demo_sounds);
    row_label(tr(S{75} /* Warning screen */));
    yes_no("##warn", &s.display_warning);
    row_label(tr(S{76} /* Free play */));
    yes_no("##free", &s.free_play);
    row_label(tr(S{77} /* Coinage */));
    // Coinage is stored as bits, not as an index, so the entry is looked up on each draw. Bits
    // that match no entry show entry 0, but the setting keeps them until the user picks one.
    int current = 0;
    for (int i = 0; i < kCoinageCount; ++i)
        if (kCoinage[i].bits == s.coinage_bits) current = i;
    // Free play greys the combo out without touching the stored coinage. The call is made in both
    // cases, because EndDisabled below always needs its partner.
    ImGui::BeginDisabled(s.free_play);
    int i = list_combo("##coin", kCoinageCount, current, current,
                       [](int k) { return std::string(kCoinage[k].name); });
    if (i >= 0) s.coinage_bits = kCoinage[i].bits;
    ImGui::EndDisabled();
    end_rows();
}

}  // namespace panels
