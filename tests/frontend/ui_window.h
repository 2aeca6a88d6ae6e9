// A 640x480 window with the software renderer on a virtual X display of the
// suite's own, with the user-interface layer started on it; frames drawn
// through the layer's bracket, read back as pictures, and Dear ImGui mouse
// input set directly (position and left button) as a user's mouse would.
#pragma once

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdlib>
#include <functional>

#include "frontend/logical_size.h"
#include "frontend/ui.h"
#include "tests/frontend/toast_clock.h"
#include "tests/frontend/virtual_display.h"
#include "tests/frontend/zv1_runner.h"

namespace zv1test {

class UiWindowTest : public XvfbTest {
  protected:
    ToastClock toast_clock;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;

    void SetUp() override {
        XvfbTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(init_sdl(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER)) << SDL_GetError();
        window = SDL_CreateWindow("ui test", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640, 480, 0);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        ASSERT_NE(renderer, nullptr) << SDL_GetError();
        ASSERT_TRUE(ui::init(window, renderer));
    }
    void TearDown() override {
        ui::shutdown();
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
        renderer = nullptr;
        window = nullptr;
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER);
    }

    // One frame through the layer: clear, bracket, render (not presented:
    // nobody looks at the window).
    void frame(const std::function<void()>& draw_fn) { draw(draw_fn); }

    // One frame, read back before it is presented.
    Rgb draw_and_read(const std::function<void()>& draw_fn) {
        draw(draw_fn);
        Rgb img;
        RawPixels raw(renderer);
        img.w = 640;
        img.h = 480;
        img.px.resize(640 * 480 * 3);
        EXPECT_EQ(SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGB24, img.px.data(), 640 * 3), 0);
        SDL_RenderPresent(renderer);
        return img;
    }

    // Mouse input for the following frames: position in window pixels and
    // whether the left button is down. Set at the start of each Dear ImGui
    // frame, after the platform back end read SDL's mouse.
    struct Mouse {
        bool active = false;
        ImVec2 pos{-1, -1};
        bool down = false;
    } mouse;

    // A click at (x, y): a frame hovering, one pressed, one released.
    void click(ImVec2 at, const std::function<void()>& draw) {
        mouse.active = true;
        mouse.pos = at;
        mouse.down = false;
        frame(draw);
        mouse.down = true;
        frame(draw);
        mouse.down = false;
        frame(draw);
    }

  private:
    void draw(const std::function<void()>& draw_fn) {
        hook_input();
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        ui::begin_frame();
        draw_fn();
        ui::end_frame();
    }
    void hook_input() {
        ImGuiContext* ctx = ImGui::GetCurrentContext();
        if (!ctx) return;
        for (const ImGuiContextHook& h : ctx->Hooks)
            if (h.UserData == &mouse) return;
        ImGuiContextHook hook;
        hook.Type = ImGuiContextHookType_NewFramePre;
        hook.UserData = &mouse;
        hook.Callback = [](ImGuiContext*, ImGuiContextHook* h) {
            auto* m = static_cast<Mouse*>(h->UserData);
            if (!m->active) return;
            ImGuiIO& io = ImGui::GetIO();
            io.MousePos = m->pos;
            io.MouseDown[0] = m->down;
        };
        ImGui::AddContextHook(ctx, &hook);
    }
};

}  // namespace zv1test
