// The settings panels driven as a user with a mouse drives them: the pointer
// is moved over the panel to find each widget, then clicks choose values.
// Only the `Settings` fields a widget names change, the context's change
// flags say which kind of change it was, and saving rewrites just those
// game.ini lines, keeping comments and order.
#include "frontend/panels.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>

#include "frontend/ini.h"
#include "frontend/settings.h"
#include "gamedata/messages.h"
#include "tests/frontend/ui_window.h"

using namespace zv1test;

namespace {

const char* const kIni =
    "; my settings\n"
    "[audio]\n"
    "volume = 100   ; percent\n"
    "filter = 0\n"
    "\n"
    "[video]\n"
    "; the look\n"
    "filter = nearest\n"
    "vsync = 0\n"
    "integer_scale = 1\n"
    "scanlines = 0\n"
    "crt = 0\n"
    "display = 0\n"
    "fullscreen = 0\n"
    "\n"
    "[game]\n"
    "blood_level = 3\n"
    "free_play = 1   ; no coins\n"
    "coinage_bits = 0x3E00\n"
    "\n"
    "[input.p1]\nhigh_fierce = E\n";

class Panels : public UiWindowTest {
  protected:
    Scratch scratch;
    fs::path ini_path;
    Settings settings;
    std::vector<SDL_GameController*> pads;
    panels::Ctx ctx;

    void SetUp() override {
        UiWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        set_language(Lang::en);
        ini_path = scratch.dir / "game.ini";
        ASSERT_TRUE(test_files::write_file(ini_path, kIni, std::strlen(kIni)));
        Ini ini;
        ASSERT_TRUE(ini.load(ini_path.string()));
        settings.load(ini);
        ctx.settings = &settings;
        ctx.pads = &pads;
    }

    // The panel in a window covering the whole display.
    std::function<void()> in_window(const std::function<void()>& panel) {
        return [panel] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(640, 480));
            ImGui::Begin("##p", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            panel();
            ImGui::End();
        };
    }

    // The panel in the window, with the id of its row block `rows`.
    std::function<void()> rows_of(const std::function<void()>& panel, const char* rows, ImGuiID* table) {
        return in_window([=] {
            panel();
            *table = ImGui::GetID(rows);
        });
    }

    // Where each widget is: the pointer visits a grid of points over the
    // rectangle; the first point that hovers a widget is kept for it.
    std::map<ImGuiID, ImVec2> scan(const std::function<void()>& draw, ImVec2 from = {0, 0},
                                   ImVec2 to = {640, 480}, const std::vector<float>& xs = {}) {
        std::map<ImGuiID, ImVec2> at;
        mouse.active = true;
        mouse.down = false;
        std::vector<float> columns = xs.empty() ? std::vector<float>{from.x + (to.x - from.x) * 0.75f} : xs;
        for (float x : columns) {
            for (float y = from.y + 3; y < to.y; y += 7) {
                mouse.pos = ImVec2(x, y);
                frame(draw);
                ImGuiID id = GImGui->HoveredId;
                if (id != 0 && !at.count(id)) at[id] = mouse.pos;
            }
        }
        return at;
    }

    // The entries of the open combo list, top to bottom.
    std::vector<ImVec2> combo_entries(const std::function<void()>& draw) {
        frame(draw);  // a list is laid out in the frame after it opens
        ImGuiWindow* popup = ImGui::FindWindowByName("##Combo_00");
        EXPECT_NE(popup, nullptr);
        if (!popup || !popup->Active) return {};
        std::map<ImGuiID, ImVec2> at =
            scan(draw, popup->Pos, ImVec2(popup->Pos.x + popup->Size.x, popup->Pos.y + popup->Size.y));
        std::vector<ImVec2> points;
        for (const auto& [id, p] : at) points.push_back(p);
        std::sort(points.begin(), points.end(), [](ImVec2 a, ImVec2 b) { return a.y < b.y; });
        return points;
    }

    bool popup_open() const { return GImGui->OpenPopupStack.Size > 0; }

    // Opens the combo at `where` and clicks its entry `k`.
    void pick(ImVec2 where, int k, const std::function<void()>& draw) {
        click(where, draw);
        ASSERT_TRUE(popup_open());
        std::vector<ImVec2> entries = combo_entries(draw);
        ASSERT_GT(int(entries.size()), k);
        click(entries[size_t(k)], draw);
        EXPECT_FALSE(popup_open());
    }

    static ImGuiID id_in(ImGuiID seed, const char* widget) { return ImHashStr(widget, 0, seed); }

    // game.ini after saving, compared with the original: the lines that
    // differ, as "old -> new".
    std::vector<std::string> saved_changes() {
        std::string err;
        EXPECT_TRUE(settings.save(ini_path.string(), &err)) << err;
        std::vector<std::string> before, after, diff;
        std::istringstream a(kIni), b(test_files::read_text(ini_path));
        for (std::string l; std::getline(a, l);) before.push_back(l);
        for (std::string l; std::getline(b, l);) after.push_back(l);
        EXPECT_EQ(before.size(), after.size());
        for (size_t i = 0; i < std::min(before.size(), after.size()); ++i)
            if (before[i] != after[i]) diff.push_back(before[i] + " -> " + after[i]);
        return diff;
    }
};

TEST_F(Panels, VideoAndSoundRowsChangeTheirFieldsAndFlags) {
    ImGuiID table = 0;
    auto draw = rows_of([&] { panels::video_audio(ctx); }, "##va", &table);
    std::map<ImGuiID, ImVec2> at = scan(draw);
    for (const char* w :
         {"##vol", "##sfilt", "##disp", "##fs", "##filter", "##vsync", "##int", "##scan", "##crt"})
        ASSERT_TRUE(at.count(id_in(table, w))) << w;
    auto where = [&](const char* w) { return at[id_in(table, w)]; };

    // Filter "smooth", vertical sync "yes", strong scanlines, and the volume
    // slider clicked at its right end.
    pick(where("##filter"), 0, draw);
    EXPECT_TRUE(settings.filter_linear);
    EXPECT_TRUE(ctx.changed_video);
    ctx.changed_video = false;
    pick(where("##vsync"), 0, draw);
    EXPECT_TRUE(settings.vsync);
    EXPECT_TRUE(ctx.changed_video);
    pick(where("##scan"), 2, draw);
    EXPECT_EQ(settings.scanlines, 2);
    ImGuiWindow* w = ImGui::FindWindowByName("##p");
    click(ImVec2(w->Pos.x + w->Size.x - 20, where("##vol").y), draw);
    EXPECT_EQ(settings.volume, 400);
    EXPECT_TRUE(ctx.changed_volume);
    EXPECT_FALSE(ctx.changed_fullscreen);
    EXPECT_FALSE(ctx.changed_display);

    EXPECT_EQ(saved_changes(),
              (std::vector<std::string>{"volume = 100   ; percent -> volume = 400   ; percent",
                                        "filter = nearest -> filter = linear", "vsync = 0 -> vsync = 1",
                                        "scanlines = 0 -> scanlines = 2"}));
}

TEST_F(Panels, WithoutSoundThereIsNoVolumeOrFilterRow) {
    ctx.audio = false;
    ImGuiID table = 0;
    auto draw = rows_of([&] { panels::video_audio(ctx); }, "##va", &table);
    std::map<ImGuiID, ImVec2> at = scan(draw);
    EXPECT_FALSE(at.count(id_in(table, "##vol")));
    EXPECT_FALSE(at.count(id_in(table, "##sfilt")));
    EXPECT_TRUE(at.count(id_in(table, "##fs")));
    // Fullscreen "yes" sets only its flag.
    pick(at[id_in(table, "##fs")], 0, draw);
    EXPECT_TRUE(settings.fullscreen);
    EXPECT_TRUE(ctx.changed_fullscreen);
    EXPECT_FALSE(ctx.changed_video || ctx.changed_volume || ctx.changed_display);
}

TEST_F(Panels, MonitorBeyondTheLastOneIsShownAsTheLastAndCanBeChosen) {
    ASSERT_EQ(SDL_GetNumVideoDisplays(), 1);
    settings.display = 5;
    ImGuiID table = 0;
    auto draw = rows_of([&] { panels::video_audio(ctx); }, "##va", &table);
    std::map<ImGuiID, ImVec2> at = scan(draw);
    click(at[id_in(table, "##disp")], draw);
    ASSERT_TRUE(popup_open());
    std::vector<ImVec2> entries = combo_entries(draw);
    ASSERT_EQ(entries.size(), 1u);
    click(entries[0], draw);
    EXPECT_EQ(settings.display, 0);
    EXPECT_TRUE(ctx.changed_display);
    EXPECT_FALSE(ctx.changed_video);
}

TEST_F(Panels, ControlsCaptureABindingByClickingItsRow) {
    ImGuiID panel_window = 0, table = 0;
    auto draw = in_window([&] {
        panels::sync_nav(ctx);
        panels::controls(ctx);
        table = ImGui::GetID("##btns");
        panel_window = ImGui::GetCurrentWindow()->ID;
    });
    std::map<ImGuiID, ImVec2> at = scan(draw, {0, 0}, {640, 480}, {30, 140, 480});
    auto row_id = [&](int row) {
        return ImHashStr(tr(S{34u + uint32_t(row)}), 0, ImHashData(&row, sizeof row, table));
    };
    for (int row = 0; row < 12; ++row) ASSERT_TRUE(at.count(row_id(row))) << row;
    ASSERT_TRUE(at.count(ImHashStr(tr(S{31}), 0, panel_window)));

    // Click "Fierce punch", press Z: bound; the row's old key E is gone
    // from the file. Navigation stays off for 12 drawn frames.
    click(at[row_id(2)], draw);
    EXPECT_EQ(ctx.capture, 2);
    frame(draw);
    EXPECT_FALSE(ImGui::GetIO().ConfigFlags & ImGuiConfigFlags_NavEnableKeyboard);
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.scancode = SDL_SCANCODE_Z;
    panels::capture_event(ctx, key);
    EXPECT_EQ(ctx.capture, -1);
    EXPECT_EQ(ctx.nav_cooldown, panels::kNavCooldown);
    EXPECT_EQ(settings.players[0].keys[2], SDL_SCANCODE_Z);
    mouse.active = false;
    for (int i = 0; i < 12; ++i) {
        frame(draw);
        EXPECT_FALSE(ImGui::GetIO().ConfigFlags & ImGuiConfigFlags_NavEnableKeyboard) << i;
    }
    frame(draw);
    EXPECT_TRUE(ImGui::GetIO().ConfigFlags & ImGuiConfigFlags_NavEnableGamepad);
    EXPECT_TRUE(panels::is_release(SDL_Event{SDL_KEYUP}));
    EXPECT_FALSE(panels::is_release(key));

    EXPECT_EQ(saved_changes(), std::vector<std::string>{"high_fierce = E -> high_fierce = Z"});

    // "Default controls" puts E back and says so; player 2's radio button
    // switches the table to player 2 and ends a capture.
    at = scan(draw, {0, 0}, {640, 480}, {30});
    click(at[ImHashStr(tr(S{31}), 0, panel_window)], draw);
    EXPECT_EQ(settings.players[0].keys[2], SDL_SCANCODE_E);
    EXPECT_EQ(ui::toast_text(), "Default controls restored");
    ctx.capture = 4;
    at = scan(draw, {0, 0}, {640, 480}, {30, 140});
    ImGuiID p2 = ImHashStr(tr(S{21}), 0, panel_window);
    ASSERT_TRUE(at.count(p2));
    click(at[p2], draw);
    EXPECT_EQ(ctx.player, 1);
    EXPECT_EQ(ctx.capture, -1);
}

TEST_F(Panels, GamepadRowOffersTwoPadsAndIsDisabledForKeyboardOnly) {
    ImGuiID table = 0;
    auto draw = rows_of([&] { panels::controls(ctx); }, "##pad", &table);
    std::map<ImGuiID, ImVec2> at = scan(draw);
    ImGuiID padsel = id_in(table, "##padsel"), dev = id_in(table, "##dev");
    ASSERT_TRUE(at.count(padsel));
    // "none", "#1 not connected", "#2 not connected".
    click(at[padsel], draw);
    std::vector<ImVec2> entries = combo_entries(draw);
    ASSERT_EQ(entries.size(), 3u);
    click(entries[2], draw);
    EXPECT_EQ(settings.players[0].pad_index, 1);
    // Keyboard only: the gamepad row no longer opens.
    pick(at[dev], 1, draw);
    EXPECT_EQ(settings.players[0].device, 1);
    click(at[padsel], draw);
    EXPECT_FALSE(popup_open());
}

TEST_F(Panels, OperatorRowsAndCoinageBehindFreePlay) {
    settings.coinage_bits = 0x1200;  // not in the table: shown as USA-1
    ImGuiID table = 0;
    auto draw = rows_of([&] { panels::operator_dips(settings); }, "##dips", &table);
    std::map<ImGuiID, ImVec2> at = scan(draw);
    ImGuiID coin = id_in(table, "##coin"), free = id_in(table, "##free");
    ASSERT_TRUE(at.count(coin) && at.count(free));
    click(at[coin], draw);  // disabled while free play is on
    EXPECT_FALSE(popup_open());
    pick(at[free], 1, draw);  // free play "no"
    EXPECT_FALSE(settings.free_play);
    pick(at[coin], 0, draw);  // "USA-1"
    EXPECT_EQ(settings.coinage_bits, 0x3E00u);
    pick(at[coin], 2, draw);
    EXPECT_EQ(settings.coinage_bits, kCoinage[2].bits);
    pick(at[id_in(table, "##blood")], 0, draw);
    EXPECT_EQ(settings.blood_level, 0);
    char coinage[64];
    std::snprintf(coinage, sizeof coinage, "coinage_bits = 0x3E00 -> coinage_bits = 0x%04X",
                  kCoinage[2].bits);
    EXPECT_EQ(saved_changes(), (std::vector<std::string>{
                                   "blood_level = 3 -> blood_level = 0",
                                   "free_play = 1   ; no coins -> free_play = 0   ; no coins", coinage}));
}

}  // namespace
