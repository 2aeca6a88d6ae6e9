// The user-interface layer in a window on a virtual X display of its own
// (Xvfb, software renderer): one context however often it is started, the
// embedded font with every glyph of both languages' messages, the style
// rebuilt from defaults for each scale, the renderer's logical size kept
// across a frame, and toasts drawn at the bottom of the window.
#include <backends/imgui_impl_sdlrenderer.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstdlib>
#include <cstring>

#include "frontend/ui.h"
#include "frontend/ui_font.h"
#include "frontend/ui_render.h"
#include "gamedata/messages_text.h"
#include "tests/frontend/toast_clock.h"
#include "tests/frontend/ui_window.h"

using namespace zv1test;

namespace {

using UiLayer = UiWindowTest;

TEST_F(UiLayer, StartsOnceAndRoutesEventsOnlyWhileUp) {
    SDL_Event text_edit{};
    text_edit.type = SDL_TEXTEDITING;
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.scancode = SDL_SCANCODE_DOWN;
    SDL_Event click{};
    click.type = SDL_MOUSEBUTTONDOWN;
    click.button.button = SDL_BUTTON_LEFT;

    ui::shutdown();
    EXPECT_FALSE(ui::ready());
    for (const SDL_Event& e : {text_edit, key, click}) EXPECT_FALSE(ui::process_event(e));
    EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);

    ASSERT_TRUE(ui::init(window, renderer));
    ImGuiContext* ctx = ImGui::GetCurrentContext();
    ASSERT_TRUE(ui::init(window, renderer));
    EXPECT_EQ(ImGui::GetCurrentContext(), ctx);
    EXPECT_TRUE(ui::ready());
    EXPECT_EQ(ImGui::GetIO().IniFilename, nullptr);
    EXPECT_EQ(ImGui::GetIO().LogFilename, nullptr);
    EXPECT_TRUE(ImGui::GetIO().ConfigFlags & ImGuiConfigFlags_NavEnableKeyboard);
    EXPECT_TRUE(ImGui::GetIO().ConfigFlags & ImGuiConfigFlags_NavEnableGamepad);
    EXPECT_FALSE(ui::process_event(text_edit));
    // With a focused window open, Dear ImGui wants the keyboard.
    frame([] {
        ImGui::SetNextWindowFocus();
        ImGui::Begin("##w");
        ImGui::Button("b");
        ImGui::End();
    });
    frame([] {
        ImGui::Begin("##w");
        ImGui::Button("b");
        ImGui::End();
    });
    EXPECT_TRUE(ui::process_event(key));
    EXPECT_FALSE(ui::process_event(text_edit));
}

TEST_F(UiLayer, AtlasHoldsTheEmbeddedFontWithEveryMessageGlyph) {
    frame([] {});  // the renderer back end builds and uploads the atlas
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    ASSERT_TRUE(atlas->IsBuilt());
    EXPECT_NE(atlas->TexID, nullptr);
    ASSERT_EQ(atlas->Fonts.Size, 1);
    ImFont* font = atlas->Fonts[0];
    ASSERT_EQ(font->ConfigDataCount, 1);
    // The atlas was handed the embedded bytes (this library version keeps
    // a copy of its own, so the program's data is never freed).
    ASSERT_EQ(size_t(font->ConfigData->FontDataSize), kUiFontSize);
    EXPECT_EQ(std::memcmp(font->ConfigData->FontData, kUiFont, kUiFontSize), 0);
    EXPECT_FLOAT_EQ(font->FontSize, 18.0f);
    // The embedded bytes are a TrueType font whose name table says Roboto
    // Medium.
    ASSERT_GT(kUiFontSize, 100000u);
    EXPECT_EQ(kUiFont[0], 0);
    EXPECT_EQ(kUiFont[1], 1);
    std::string bytes(reinterpret_cast<const char*>(kUiFont), kUiFontSize);
    EXPECT_NE(bytes.find(std::string("R\0o\0b\0o\0t\0o\0 \0M\0e\0d\0i\0u\0m", 25)), std::string::npos);

    // Every code point of every message in both languages, and the marks
    // the windows use, has a glyph of its own (none falls back to "?").
    int checked = 0;
    auto expect_glyphs = [&](const char* text, const char* where) {
        ImWchar buf[512];
        int n = ImTextStrFromUtf8(buf, 512, text, nullptr);
        for (int i = 0; i < n; ++i) {
            ++checked;
            EXPECT_NE(font->FindGlyphNoFallback(buf[i]), nullptr) << where << ": U+" << std::hex << buf[i];
        }
    };
    for (uint32_t i = 0; i < kMessageCount; ++i) {
        expect_glyphs(kEn[i], "en");
        expect_glyphs(kEs[i], "es");
    }
    expect_glyphs(
        "\xE2\x80\xA6\xE2\x80\x94\xE2\x80\xBA\xC2\xBF\xC3\xB1\xC3\xA1\xC3\xA9\xC3\xAD\xC3\xB3\xC3\xBA\xC3"
        "\xBC",
        "marks");
    EXPECT_GT(checked, 3000);
    EXPECT_NE(font->FallbackGlyph, nullptr);
}

TEST_F(UiLayer, StyleComesFromDefaultsForEachScale) {
    const ImGuiStyle& st = ImGui::GetStyle();
    EXPECT_EQ(ui::scale(), 1.0f);
    EXPECT_EQ(st.WindowPadding.x, 14);
    EXPECT_EQ(st.WindowPadding.y, 12);
    EXPECT_EQ(st.FramePadding.x, 8);
    EXPECT_EQ(st.ItemSpacing.y, 8);
    EXPECT_EQ(st.WindowBorderSize, 2);
    auto same = [](const ImVec4& a, const ImVec4& b) {
        return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
    };
    EXPECT_TRUE(same(st.Colors[ImGuiCol_Text], ui::kText));
    EXPECT_TRUE(same(st.Colors[ImGuiCol_WindowBg], ui::kPanelBg));
    EXPECT_TRUE(same(st.Colors[ImGuiCol_TabActive], ui::kSelBar));
    EXPECT_TRUE(same(st.Colors[ImGuiCol_NavHighlight], ui::kTitle));
    EXPECT_NEAR(ui::kPanelBg.w, 205.0 / 255, 1e-6);

    // Scale 1.5 twice: the second build starts from defaults again.
    ui::apply_style(1.5f);
    ui::apply_style(1.5f);
    EXPECT_EQ(st.WindowPadding.x, 21);  // 14 x 1.5
    EXPECT_EQ(st.WindowPadding.y, 18);
    EXPECT_EQ(st.FramePadding.x, 12);
    EXPECT_EQ(st.FramePadding.y, 7);  // 7.5 truncated
    EXPECT_EQ(ui::scale(), 1.5f);
    EXPECT_FLOAT_EQ(ImGui::GetIO().Fonts->ConfigData[0].SizePixels, 27.0f);
    // The next frame reads the window's own scale (1 here) and rebuilds.
    frame([] {});
    EXPECT_EQ(ui::scale(), 1.0f);
    EXPECT_EQ(st.WindowPadding.x, 14);
    EXPECT_FLOAT_EQ(ImGui::GetIO().Fonts->Fonts[0]->FontSize, 18.0f);
}

TEST_F(UiLayer, FrameKeepsTheLogicalSizeAndDrawsInWindowPixels) {
    for (SDL_bool integer : {SDL_TRUE, SDL_FALSE}) {
        SDL_RenderSetLogicalSize(renderer, 320, 240);
        SDL_RenderSetIntegerScale(renderer, integer);
        ImVec2 display;
        frame([&] { display = ImGui::GetIO().DisplaySize; });
        EXPECT_EQ(display.x, 640);
        EXPECT_EQ(display.y, 480);
        int w = 0, h = 0;
        SDL_RenderGetLogicalSize(renderer, &w, &h);
        EXPECT_EQ(w, 320);
        EXPECT_EQ(h, 240);
        EXPECT_EQ(SDL_RenderGetIntegerScale(renderer), integer);
    }
}

TEST_F(UiLayer, ToastDrawsCentredAtTheBottomAndEndsWhenEmpty) {
    ui::toast("Saved to slot 3");
    EXPECT_TRUE(ui::toast_visible());
    EXPECT_EQ(ui::toast_text(), "Saved to slot 3");
    // The layer's state is outside the context: a restart keeps the toast.
    ui::shutdown();
    ASSERT_TRUE(ui::init(window, renderer));
    EXPECT_TRUE(ui::toast_visible());
    Rgb img = draw_and_read([] { ui::draw_toast(); });
    // Toast green only in the band just above the bottom, around the middle.
    int green = 0, green_outside = 0;
    int min_x = 640, max_x = 0;
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            const uint8_t* p = img.at(x, y);
            bool g = p[1] > 200 && p[0] > 80 && p[0] < 160 && p[2] > 80 && p[2] < 160;
            if (!g) continue;
            if (y > 430 && y < 466) {
                ++green;
                min_x = std::min(min_x, x);
                max_x = std::max(max_x, x);
            } else {
                ++green_outside;
            }
        }
    }
    EXPECT_GT(green, 100);
    EXPECT_EQ(green_outside, 0);
    EXPECT_NEAR((min_x + max_x) / 2.0, 320, 4);
    // The box behind it is the panel colour over black: black.
    EXPECT_EQ(img.at(320, 470)[0], 0);

    ui::toast("");
    EXPECT_FALSE(ui::toast_visible());
    EXPECT_EQ(ui::toast_text(), "");
    Rgb none = draw_and_read([] { ui::draw_toast(); });
    int lit = 0;
    for (size_t i = 0; i < none.px.size(); ++i) lit += none.px[i] != 0;
    EXPECT_EQ(lit, 0);
}

// A toast lasts 2500 ms of its clock; a newer one takes its place and its
// own 2500 ms.
TEST(Toast, LastsItsTimeAndANewerOneReplacesIt) {
    ToastClock clock;
    ui::toast("Saved to slot 3");
    clock.advance(2000);
    EXPECT_EQ(ui::toast_text(), "Saved to slot 3");
    ui::toast("Slot 4 selected");
    clock.advance(2499);
    EXPECT_TRUE(ui::toast_visible());
    EXPECT_EQ(ui::toast_text(), "Slot 4 selected");
    clock.advance(1);
    EXPECT_FALSE(ui::toast_visible());
    EXPECT_EQ(ui::toast_text(), "");
}

// An open list covers the rows behind it: none of their light shows
// through between its items.
TEST_F(UiLayer, OpenListsAreOpaque) {
    int value = 0;
    auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(20, 20));
        ImGui::SetNextWindowSize(ImVec2(600, 440));
        ImGui::Begin("##w", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::SetNextItemWidth(400);
        const char* items[] = {"a", "b", "c", "d"};
        ImGui::Combo("##c", &value, items, 4);
        // Light rows where the list opens.
        ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(20, 62), ImVec2(620, 400),
                                                  IM_COL32(255, 255, 255, 255));
        ImGui::End();
    };
    click(ImVec2(100, 46), draw);
    mouse.pos = ImVec2(600, 450);  // away from the list
    frame(draw);
    Rgb img = draw_and_read(draw);
    ImGuiWindow* list = ImGui::FindWindowByName("##Combo_00");
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->Active) << "the list is open";
    // The right half of the list, clear of the item texts.
    int seen = 0, through = 0;
    for (int y = int(list->Pos.y) + 4; y < int(list->Pos.y + list->Size.y) - 4; ++y) {
        for (int x = int(list->Pos.x + list->Size.x / 2); x < int(list->Pos.x + list->Size.x) - 4; ++x) {
            const uint8_t* p = img.at(x, y);
            ++seen;
            through += p[0] > 20 && p[0] == p[1] && p[1] == p[2];
        }
    }
    EXPECT_GT(seen, 2000);
    EXPECT_EQ(through, 0) << "of " << seen;
}

// A window's border, rounded corners included, is the same all round: as
// thick on every side, the bottom-left like the others. The window fills
// pixels 20..619 x 20..459, so its picture mirrors onto itself about
// x = 319.5 and y = 239.5.
TEST_F(UiLayer, WindowBorderIsEvenAllRound) {
    Rgb img = draw_and_read([] {
        ImGui::SetNextWindowPos(ImVec2(20, 20));
        ImGui::SetNextWindowSize(ImVec2(600, 440));
        ImGui::Begin("##w", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::End();
    });
    auto border = [&](int x, int y) {
        const uint8_t* p = img.at(x, y);
        return std::abs(p[0] - 200) <= 8 && std::abs(p[1] - 120) <= 8 && std::abs(p[2] - 30) <= 8;
    };
    int lit = 0, unmatched = 0;
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            if (!border(x, y)) continue;
            ++lit;
            unmatched += !border(639 - x, y) || !border(x, 479 - y);
        }
    }
    EXPECT_EQ(unmatched, 0) << "of " << lit;
    // Two pixels thick on each straight side.
    for (int x = 40; x < 600; ++x) {
        int top = 0, bottom = 0;
        for (int y = 10; y < 30; ++y) top += border(x, y);
        for (int y = 450; y < 470; ++y) bottom += border(x, y);
        ASSERT_EQ(top, 2) << x;
        ASSERT_EQ(bottom, 2) << x;
    }
    for (int y = 40; y < 440; ++y) {
        int left = 0, right = 0;
        for (int x = 10; x < 30; ++x) left += border(x, y);
        for (int x = 610; x < 630; ++x) right += border(x, y);
        ASSERT_EQ(left, 2) << y;
        ASSERT_EQ(right, 2) << y;
    }
}

// The software renderer's own path draws what the SDL_Renderer back end
// draws from the same draw data: rounded frames, text, lines, a picture.
TEST_F(UiLayer, SoftwarePathDrawsWhatTheBackEndDraws) {
    ASSERT_TRUE(ui::software_renderer(renderer));
    SDL_Texture* pic = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, 4, 4);
    ASSERT_NE(pic, nullptr);
    const Uint32 px[16] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF, 0xFF808080, 0xFF102030,
                           0xFFFF00FF, 0xFF00FFFF, 0xFFFFFF00, 0xFF000000, 0xFF445566, 0xFF998877,
                           0xFF123456, 0xFF654321, 0xFFABCDEF, 0xFFFEDCBA};
    SDL_UpdateTexture(pic, nullptr, px, 16);
    ui::begin_frame();
    ImGui::SetNextWindowPos(ImVec2(20, 20));
    ImGui::SetNextWindowSize(ImVec2(600, 440));
    ImGui::Begin("##w", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::TextColored(ui::kTitle, "Ajustes \xE2\x80\x94 Configuraci\xC3\xB3n\xE2\x80\xA6");
    ImGui::Separator();
    int v = 2;
    ImGui::SliderInt("##s", &v, 0, 4);
    bool b = true;
    ImGui::Checkbox("Pantalla completa", &b);
    ImGui::Button("Volver al juego");
    ImGui::RadioButton("Jugador 1", true);
    ImGui::Image(pic, ImVec2(64, 64));
    ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(400, 300), 40, IM_COL32(200, 120, 30, 180));
    ImGui::GetWindowDrawList()->AddLine(ImVec2(300, 380), ImVec2(560, 420), IM_COL32(255, 255, 255, 255), 2);
    ImGui::End();
    ImGui::Render();
    auto draw = [&](bool ours) {
        RawPixels raw(renderer);
        SDL_SetRenderDrawColor(renderer, 40, 80, 120, 255);
        SDL_RenderClear(renderer);
        if (ours)
            ui::render_software(renderer, ImGui::GetDrawData());
        else
            ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
        std::vector<uint8_t> out(640 * 480 * 3);
        EXPECT_EQ(SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGB24, out.data(), 640 * 3), 0);
        return out;
    };
    std::vector<uint8_t> ref = draw(false), ours = draw(true);
    // Edges may fall a pixel either way; the insides match within rounding.
    int off = 0, lit = 0;
    for (size_t i = 0; i < ref.size(); i += 3) {
        int d = 0;
        for (size_t c = 0; c < 3; ++c) d = std::max(d, std::abs(int(ref[i + c]) - int(ours[i + c])));
        off += d > 8;
        lit += ref[i] != 40 || ref[i + 1] != 80 || ref[i + 2] != 120;
    }
    EXPECT_GT(lit, 200000);
    EXPECT_LT(off, lit / 100) << off << " of " << lit;
    ui::end_frame();
    SDL_DestroyTexture(pic);
}

// A click that comes before the layer's first frame (the window has just
// opened, as a quick user or a test driver clicks) is not lost: the frames
// see the pointer arrive, the press, then the release, and the button under
// it is clicked once. The same after the game had the mouse.
TEST_F(UiLayer, AClickBeforeTheFirstFrameIsKept) {
    int clicks = 0;
    auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(300, 200));
        ImGui::Begin("##clicked", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
        ImGui::SetCursorPos(ImVec2(20, 20));
        if (ImGui::Button("b", ImVec2(200, 100))) ++clicks;
        ImGui::End();
    };
    auto click_before_a_frame = [&] {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = SDL_GetWindowID(window);
        e.motion.x = 120;
        e.motion.y = 70;
        ui::process_event(e);
        for (Uint32 type : {Uint32(SDL_MOUSEBUTTONDOWN), Uint32(SDL_MOUSEBUTTONUP)}) {
            e = SDL_Event{};
            e.type = type;
            e.button.windowID = SDL_GetWindowID(window);
            e.button.button = SDL_BUTTON_LEFT;
            e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
            e.button.clicks = 1;
            e.button.x = 120;
            e.button.y = 70;
            ui::process_event(e);
        }
    };
    click_before_a_frame();
    for (int i = 0; i < 5; ++i) frame(draw);
    EXPECT_EQ(clicks, 1);

    ui::release_keys();  // back from the game: the queue starts anew
    click_before_a_frame();
    for (int i = 0; i < 5; ++i) frame(draw);
    EXPECT_EQ(clicks, 2);
}

}  // namespace
