// The window while online play connects: no picture yet, so the session's
// status line and how to cancel are drawn in it, centred, one under the
// other, in the user's language.
#include <gtest/gtest.h>

#include "frontend/host.h"
#include "gamedata/messages.h"
#include "tests/frontend/ui_window.h"

using namespace zv1test;

namespace {

// The lit pixels of a picture as bands of rows, each with its leftmost and
// rightmost lit column.
struct Band {
    int top, bottom, left, right;
};

std::vector<Band> text_bands(const Rgb& img) {
    std::vector<Band> bands;
    bool in = false;
    for (int y = 0; y < img.h; ++y) {
        int left = img.w, right = -1;
        for (int x = 0; x < img.w; ++x) {
            const uint8_t* p = img.at(x, y);
            if (p[0] + p[1] + p[2] > 120) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
        if (right < 0) {
            in = false;
            continue;
        }
        if (!in) bands.push_back({y, y, left, right});
        Band& b = bands.back();
        b.bottom = y;
        b.left = std::min(b.left, left);
        b.right = std::max(b.right, right);
        in = true;
    }
    return bands;
}

class NetWait : public UiWindowTest {};

}  // namespace

TEST_F(NetWait, StatusLineAndHowToCancelAreDrawnInTheWindow) {
    Host h;
    auto bands_of = [&](const std::string& status) {
        h.net_status = status;
        return text_bands(draw_and_read([&] { h.draw_net_wait(); }));
    };
    set_language(Lang::es);
    std::vector<Band> es = bands_of("Conectando con 10.0.0.2:7845...");
    ASSERT_EQ(es.size(), 2u) << "the status line and the Esc line";
    for (const Band& b : es) {
        EXPECT_NEAR(b.left + b.right, 640, 4) << "centred";
        EXPECT_GT(b.top, 160);
        EXPECT_LT(b.bottom, 320);
    }
    EXPECT_LT(es[0].bottom, es[1].top);
    // The first line is the session's text: a longer one is wider.
    std::vector<Band> wide = bands_of("Esperando al rival en el puerto UDP 7845... (mucho más largo)");
    ASSERT_EQ(wide.size(), 2u);
    EXPECT_GT(wide[0].right - wide[0].left, es[0].right - es[0].left + 100);
    EXPECT_EQ(wide[1].right - wide[1].left, es[1].right - es[1].left);
    // The second follows the language: "Esc: Cancel" is shorter than "Esc: Cancelar".
    set_language(Lang::en);
    std::vector<Band> en = bands_of("Conectando con 10.0.0.2:7845...");
    set_language(Lang::es);
    ASSERT_EQ(en.size(), 2u);
    EXPECT_EQ(en[0].right - en[0].left, es[0].right - es[0].left);
    EXPECT_LT(en[1].right - en[1].left, es[1].right - es[1].left);
}
