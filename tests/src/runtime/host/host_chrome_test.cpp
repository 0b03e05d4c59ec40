// What the window draws over the picture, through a recording surface: the
// frame-rate box, the game's overlay hook, the pad's toggle button and the
// long-press ring, in that order, and nothing while the menu is open.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/runtime/host/host_chrome.h"
#include "src/runtime/host/host_window_backend.h"
#include "src/runtime/host/touch_hub.h"
#include "src/runtime/host/touch_pad.h"
#include "tests/src/runtime/host/menu_host.h"
#include "tests/src/runtime/host/recording_overlay.h"

namespace {

using Backend = korvane::HostWindow::Backend;

// The game's hook: notes the surface it was handed and draws one marker line.
korvane::HostOverlay* g_hook_surface = nullptr;
void game_hook(korvane::HostOverlay* overlay) {
    g_hook_surface = overlay;
    overlay->line(0, 0, 1, 1, 1, {1, 2, 3, 4}, korvane::OverlaySpace::View);
}

class HostChrome : public ::testing::Test {
protected:
    void SetUp() override {
        g_hook_surface = nullptr;
        b->last_drawable_width = 800;
        b->last_drawable_height = 600;
        b->layout_x = 40;
        b->layout_width = 720;
        b->layout_height = 480;
        b->px_per_mm = 4.0f;
        korvane::TouchHub::instance().reset_for_tests();
        korvane::TouchPresentation presentation;
        presentation.drawable_width = 800;
        presentation.drawable_height = 600;
        presentation.layout_x = 40;
        presentation.layout_width = 720;
        presentation.layout_height = 480;
        presentation.layout_scale = 3;
        korvane::TouchHub::instance().set_presentation(presentation);
        korvane::TouchHub::instance().set_timing(350, 650);
    }
    void TearDown() override {
        korvane::TouchHub::instance().set_timing(350, 450);
        korvane::TouchHub::instance().reset_for_tests();
    }

    std::vector<std::string> draw(bool menu_open = false) {
        overlay.calls.clear();
        korvane::draw_host_chrome(b.get(), overlay, menu_open);
        return overlay.summaries();
    }

    // A finger that went down `held_ms` ago at (dx, dy).
    void finger_down(u32 held_ms, float dx, float dy) {
        korvane::TouchEvent down{};
        down.pointer = 1;
        down.t_ms = korvane::touch_clock_ms() - held_ms;
        down.dx = dx;
        down.dy = dy;
        korvane::TouchHub::instance().submit(down);
    }

    std::unique_ptr<Backend> b = std::make_unique<Backend>();
    kvtest::RecordingOverlay overlay;
};

TEST_F(HostChrome, FrameRateBoxSitsInsideTheSafeAreaAndNeedsARateAndText) {
    overlay.insets = {20, 40, 0, 0};
    b->fps_readout = true;
    b->fps_value = 59.94;
    EXPECT_EQ(draw(), (std::vector<std::string>{"fill_rect 0,0,0,170", "text 255,255,255,235 59.9 fps"}));
    const float width = 8 * 12 * overlay.text_px_per_size;  // "59.9 fps" at size 12
    EXPECT_EQ(overlay.calls[0].args, (std::vector<float>{28, 48, width + 8, 20, 4}));
    EXPECT_EQ(overlay.calls[1].args,
              (std::vector<float>{32, 52, 12, static_cast<float>(korvane::OverlayAlign::Left)}));

    struct Case {
        const char* name;
        bool readout;
        double rate;
        bool text;
    };
    for (const Case& c : {Case{"no rate measured yet", true, 0.0, true}, Case{"readout off", false, 60.0, true},
                          Case{"a surface without text", true, 60.0, false}}) {
        b->fps_readout = c.readout;
        b->fps_value = c.rate;
        overlay.has_text = c.text;
        EXPECT_TRUE(draw().empty()) << c.name;
    }
}

TEST_F(HostChrome, TheGameHookGetsTheSameSurfaceBetweenBoxAndPadWithOrWithoutText) {
    b->host_overlay = game_hook;
    b->fps_readout = true;
    b->fps_value = 30.0;
    b->touch_controls = b->pad_visible = true;
    for (bool text : {true, false}) {
        overlay.has_text = text;
        g_hook_surface = nullptr;
        const std::vector<std::string> calls = draw();
        EXPECT_EQ(g_hook_surface, &overlay);
        ASSERT_GE(calls.size(), 3u);
        const size_t hook = text ? 2 : 0;  // after the box's two calls
        EXPECT_EQ(calls[hook], "line 1,2,3,4") << text;
        EXPECT_EQ(calls[hook + 1], "fill_rect 12,16,28,150") << "the pad's cross follows";
    }

    g_hook_surface = nullptr;
    EXPECT_TRUE(draw(true).empty()) << "nothing while the menu is open";
    EXPECT_EQ(g_hook_surface, nullptr);
}

TEST_F(HostChrome, ToggleButtonColourFollowsTheFingerAndThePad) {
    struct Case {
        const char* name;
        bool policy, controls, emulation, visible, held;
        const char* fill;  // null: no button
    };
    const Case cases[] = {
        {"no policy, even with emulation", false, true, true, false, false, nullptr},
        {"policy without touch input", true, false, false, false, false, nullptr},
        {"plain", true, true, false, false, false, "fill_rect 20,26,38,110"},
        {"pad shown", true, true, false, true, false, "fill_rect 255,214,74,120"},
        {"held beats shown", true, true, true, true, true, "fill_rect 80,210,255,170"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        b->touch_policy = c.policy;
        b->touch_controls = c.controls;
        b->touch_emulation = c.emulation;
        b->pad_visible = c.visible;
        b->touch_slots[5] = {};
        b->touch_slots[5].active = c.held;
        b->touch_slots[5].on_toggle = true;
        std::vector<std::string> calls = draw();
        const size_t pad_calls = c.controls && c.visible ? 22 : 0;
        ASSERT_GE(calls.size(), pad_calls);
        calls.erase(calls.begin(), calls.begin() + static_cast<long>(pad_calls));
        if (c.fill == nullptr) {
            EXPECT_TRUE(calls.empty());
            continue;
        }
        const std::string icon = "230,238,248,190";
        EXPECT_EQ(calls, (std::vector<std::string>{c.fill, "stroke_rect 230,238,248,150", "fill_rect " + icon,
                                                   "fill_rect " + icon, "fill_circle " + icon,
                                                   "fill_circle " + icon}));
        const korvane::PadRect r = korvane::compute_pad_layout(b.get()).toggle_rect;
        EXPECT_EQ(overlay.calls[pad_calls].args, (std::vector<float>{r.x, r.y, r.w, r.h, 0.3f * r.h}));
    }
}

TEST_F(HostChrome, LongPressRingFillsClockwiseUnlessTheGameClaimsTheLongPress) {
    menu_test::MenuHost host;
    const RecompRuntimeUiItem item = menu_test::make_item("k", "S", "Item", RECOMP_RUNTIME_UI_TOGGLE);
    const RecompRuntimeUiSpec spec = host.spec(&item, 1);
    menu_test::Menu menu(recomp_runtime_ui_create(&spec));
    b->runtime_ui = menu.get();

    finger_down(300, 400, 200);
    std::vector<std::string> calls = draw();
    ASSERT_EQ(calls, std::vector<std::string>{"arc 80,210,255,200"});
    const std::vector<float>& arc = overlay.calls[0].args;
    EXPECT_FLOAT_EQ(arc[0], 400);
    EXPECT_FLOAT_EQ(arc[1], 200);
    EXPECT_FLOAT_EQ(arc[2], 28);
    EXPECT_FLOAT_EQ(arc[3], 4.8f);
    EXPECT_EQ(arc[4], 0.0f);
    EXPECT_NEAR(arc[5], 300.0f / 650.0f, 20.0f / 650.0f);

    b->touch_claims = korvane::TouchHub::kClaimLongPress;
    EXPECT_TRUE(draw().empty()) << "claimed by the game";
    b->touch_claims = 0;
    b->runtime_ui = nullptr;
    EXPECT_TRUE(draw().empty()) << "no menu to open";

    b->runtime_ui = menu.get();
    korvane::TouchHub::instance().reset_for_tests();
    finger_down(100, 400, 200);
    EXPECT_TRUE(draw().empty()) << "not yet 150 ms";
}

}  // namespace
