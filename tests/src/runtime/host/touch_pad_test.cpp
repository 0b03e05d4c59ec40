// The on-screen pad as pure functions of a window state built by hand:
// layout in both orientations, hit tests, drawing through a recording
// surface, and opening the settings menu from touch.
#include <gtest/gtest.h>
#include <imgui.h>

#include <SDL.h>

#include <string>
#include <vector>

#include "src/runtime/host/host_window_backend.h"
#include "src/runtime/host/touch_hub.h"
#include "src/runtime/host/touch_pad.h"
#include "tests/src/runtime/host/menu_host.h"
#include "tests/src/runtime/host/recording_overlay.h"

namespace {

using korvane::PadLayout;
using korvane::PadRect;
using Backend = korvane::HostWindow::Backend;

struct Geometry {
    int dw, dh;
    int lx, ly, lw, lh;
    float ppm = 4.0f;
    int inset_left = 0, inset_top = 0, inset_right = 0, inset_bottom = 0;
};

std::unique_ptr<Backend> backend(const Geometry& g) {
    auto b = std::make_unique<Backend>();
    b->last_drawable_width = g.dw;
    b->last_drawable_height = g.dh;
    b->layout_x = g.lx;
    b->layout_y = g.ly;
    b->layout_width = g.lw;
    b->layout_height = g.lh;
    b->px_per_mm = g.ppm;
    b->safe_insets.left = g.inset_left;
    b->safe_insets.top = g.inset_top;
    b->safe_insets.right = g.inset_right;
    b->safe_insets.bottom = g.inset_bottom;
    return b;
}

TEST(TouchPadLayout, ScaleFollowsOrientationAndRoomBelowThePicture) {
    struct Case {
        const char* name;
        Geometry g;
        float scale;
        float pad_top;  // top edge of the shoulder buttons; < 0: not checked
    };
    const Case cases[] = {
        // Square counts as landscape: full size, shoulders at the top margin.
        {"square drawable", {800, 800, 0, 133, 800, 533}, 1.0f, 16.0f},
        // 40 mm below the picture: 40/50 of full size, top on the picture's edge.
        {"portrait with room below", {400, 900, 0, 473, 400, 267}, 0.8f, 740.0f},
        // 20 mm below: full size by width, moved up over the picture by 50u.
        {"portrait with little room", {400, 900, 0, 553, 400, 267}, 1.0f, 700.0f},
        {"narrow portrait", {100, 900, 0, 0, 100, 67}, 0.65f, -1.0f},
        {"wide portrait", {1200, 1900, 0, 0, 1200, 800}, 1.0f, -1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PadLayout p = korvane::compute_pad_layout(backend(c.g).get());
        const float u = c.scale * c.g.ppm;
        EXPECT_FLOAT_EQ(p.dpad_half, 11.5f * u);
        EXPECT_FLOAT_EQ(p.dpad_arm, 9 * u);
        EXPECT_FLOAT_EQ(p.a_radius, 6.5f * u);
        EXPECT_FLOAT_EQ(p.l_rect.w, 18 * u);
        EXPECT_FLOAT_EQ(p.select_rect.h, 4.5f * u);
        if (c.pad_top >= 0) {
            EXPECT_FLOAT_EQ(p.l_rect.y, c.pad_top);
            EXPECT_FLOAT_EQ(p.r_rect.y, c.pad_top);
        }
    }
}

TEST(TouchPadLayout, LandscapeControlsCentreInWidePillarsAndHugTheSafeEdgeOtherwise) {
    struct Case {
        const char* name;
        Geometry g;
        float dpad_x, cluster_x;
    };
    // mm = 4: margin 16, dpad_half 46, cluster half 13.975 mm = 55.9.
    const Case cases[] = {
        {"wide pillars", {1600, 600, 400, 0, 800, 533}, 200.0f, 1400.0f},
        {"narrow pillars", {1600, 600, 40, 0, 1520, 600}, 62.0f, 1600 - 16 - 55.9f},
        {"narrow pillars inside insets", {1600, 600, 40, 0, 1520, 600, 4.0f, 30, 0, 20, 0}, 92.0f,
         1580 - 16 - 55.9f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PadLayout p = korvane::compute_pad_layout(backend(c.g).get());
        const float r = p.a_radius;
        EXPECT_FLOAT_EQ(p.dpad_x, c.dpad_x);
        EXPECT_NEAR(p.a_x, c.cluster_x + 1.15f * r, 1e-3);
        EXPECT_NEAR(p.b_x, c.cluster_x - 1.15f * r, 1e-3);
        EXPECT_FLOAT_EQ(p.dpad_y, 600 - 16 - 46 - 24);
        EXPECT_FLOAT_EQ(p.a_y, p.dpad_y - 0.9f * r);
        EXPECT_FLOAT_EQ(p.b_y, p.dpad_y + 0.9f * r);
    }
}

TEST(TouchPadLayout, StartAndSelectLeaveASixMillimetreGapAroundTheCentre) {
    const PadLayout p = korvane::compute_pad_layout(backend({800, 600, 40, 0, 720, 480}).get());
    EXPECT_FLOAT_EQ(p.start_rect.x, 400 + 12);
    EXPECT_FLOAT_EQ(p.select_rect.x + p.select_rect.w, 400 - 12);
    EXPECT_FLOAT_EQ(p.start_rect.y, 600 - 16 - 18);
}

TEST(TouchPadLayout, DensityBelowOnePixelPerMillimetreUsesOne) {
    auto b = backend({800, 600, 40, 0, 720, 480, 0.5f});
    const PadLayout p = korvane::compute_pad_layout(b.get());
    EXPECT_FLOAT_EQ(p.dpad_half, 11.5f);
    EXPECT_FLOAT_EQ(p.toggle_rect.w, 8.0f);

    // Outlines stay at least 2 pixels thick.
    b->touch_controls = b->pad_visible = true;
    kvtest::RecordingOverlay overlay;
    korvane::draw_touch_pad(b.get(), overlay);
    int strokes = 0;
    for (const kvtest::OverlayCall& c : overlay.calls) {
        if (c.op == "stroke_rect" || c.op == "stroke_circle") {
            EXPECT_FLOAT_EQ(c.args.back(), 2.0f) << c.op;
            ++strokes;
        }
    }
    EXPECT_GT(strokes, 0);
}

TEST(TouchPadLayout, ToggleSitsInTheSafeCornerOrWhereItWasPutClampedInside) {
    struct Case {
        const char* name;
        Geometry g;
        bool custom;
        float tx, ty;
        PadRect expected;
    };
    // mm = 4: the button is 32 x 23.04; its centre keeps 16 and 11.52 from the edges.
    const Case cases[] = {
        {"default: 3 mm inside the bottom-right corner", {800, 600, 40, 0, 720, 480}, false, 0, 0,
         {800 - 44, 600 - 12 - 23.04f, 32, 23.04f}},
        {"custom in the middle", {800, 600, 40, 0, 720, 480}, true, 0.5f, 0.5f, {400 - 16, 300 - 11.52f, 32, 23.04f}},
        {"custom at the far corner", {800, 600, 40, 0, 720, 480}, true, 1, 1, {800 - 32, 600 - 23.04f, 32, 23.04f}},
        {"insets wider than the drawable: the lower bound wins",
         {800, 600, 40, 0, 720, 480, 4.0f, 500, 400, 500, 400}, true, 1, 1, {500, 400, 32, 23.04f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = backend(c.g);
        b->toggle_custom = c.custom;
        b->toggle_x = c.tx;
        b->toggle_y = c.ty;
        const PadRect r = korvane::compute_pad_layout(b.get()).toggle_rect;
        EXPECT_NEAR(r.x, c.expected.x, 1e-3);
        EXPECT_NEAR(r.y, c.expected.y, 1e-3);
        EXPECT_NEAR(r.w, c.expected.w, 1e-3);
        EXPECT_NEAR(r.h, c.expected.h, 1e-3);
    }
}

TEST(TouchPadHit, PointsPressTheKeysUnderThem) {
    PadLayout p{};
    p.dpad_x = p.dpad_y = 100;
    p.dpad_half = 40;  // dead zone 7.2, test square half-side 54
    p.dpad_arm = 30;
    p.a_x = 300, p.a_y = 100, p.a_radius = 20;
    p.b_x = 270, p.b_y = 120, p.b_radius = 20;
    p.select_rect = {200, 200, 40, 10};
    p.start_rect = {260, 200, 40, 10};
    p.l_rect = {10, 10, 60, 20};
    p.r_rect = {400, 10, 60, 20};
    struct Case {
        float x, y;
        u16 keys;
        const char* why;
    };
    const Case cases[] = {
        {100, 100, 0, "centre"},
        {107, 100, 0, "inside the dead zone"},
        {108, 100, korvane::kPadRight, "just past the dead zone"},
        {100, 92, korvane::kPadUp, "up"},
        {93, 100, 0, "left, inside the dead zone"},
        {130, 130, korvane::kPadDown, "a diagonal presses Down only"},
        {70, 70, korvane::kPadUp, "a diagonal presses Up only"},
        {150, 140, korvane::kPadRight, "outside the cross, inside the test square"},
        {100, 154, korvane::kPadDown, "on the square's edge"},
        {155, 100, 0, "past the square"},
        {285, 110, korvane::kPadA | korvane::kPadB, "in both enlarged circles"},
        {300, 74, korvane::kPadA, "on the enlarged A circle"},
        {196, 200, korvane::kPadSelect, "on Select grown by twice the slop"},
        {195.9f, 200, 0, "just outside it"},
        {304, 214, korvane::kPadStart, "Start's grown corner"},
        {20, 20, korvane::kPadL, "L"},
        {460, 30, korvane::kPadR, "R's corner"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(korvane::pad_buttons_at(p, c.x, c.y, 2.0f), c.keys) << c.why << " at " << c.x << "," << c.y;
    }
}

TEST(TouchPadDraw, DrawsInOrderWithHeldKeysLitAndLabelsOnlyWithText) {
    auto b = backend({800, 600, 40, 0, 720, 480});
    b->touch_controls = b->pad_visible = true;
    b->touch_slots[3].active = true;
    b->touch_slots[3].on_pad = true;
    b->touch_slots[3].pad_buttons = korvane::kPadUp | korvane::kPadA | korvane::kPadStart;
    // A finger on the toggle holds no pad keys.
    b->touch_slots[4].active = true;
    b->touch_slots[4].pad_buttons = korvane::kPadB;

    const std::string fill = "fill_rect 12,16,28,150", pressed_rect = "fill_rect 255,214,74,230",
                      stroke = "stroke_rect 240,244,252,210", ring = "stroke_circle 240,244,252,210";
    const std::vector<std::string> with_text = {
        fill, fill, pressed_rect, stroke, stroke,
        "fill_circle 255,214,74,230", ring, "text 255,255,255,235 A",
        "fill_circle 40,120,200,190", ring, "text 255,255,255,235 B",
        fill, stroke, "text 255,255,255,235 L",
        fill, stroke, "text 255,255,255,235 R",
        fill, stroke, "text 255,255,255,235 SELECT",
        pressed_rect, stroke, "text 255,255,255,235 START",
    };
    kvtest::RecordingOverlay overlay;
    korvane::draw_touch_pad(b.get(), overlay);
    EXPECT_EQ(overlay.summaries(), with_text);
    for (const kvtest::OverlayCall& c : overlay.calls) EXPECT_EQ(c.space, korvane::OverlaySpace::Drawable);

    // The held Up arm covers the upper half of the vertical bar.
    const PadLayout p = korvane::compute_pad_layout(b.get());
    const std::vector<float> up = overlay.calls[2].args;
    EXPECT_FLOAT_EQ(up[0], p.dpad_x - p.dpad_arm / 2);
    EXPECT_FLOAT_EQ(up[1], p.dpad_y - p.dpad_half);
    EXPECT_FLOAT_EQ(up[3], p.dpad_half - p.dpad_arm / 2);

    kvtest::RecordingOverlay no_text;
    no_text.has_text = false;
    korvane::draw_touch_pad(b.get(), no_text);
    std::vector<std::string> expected;
    for (const std::string& s : with_text) {
        if (s.rfind("text", 0) != 0) expected.push_back(s);
    }
    EXPECT_EQ(no_text.summaries(), expected);
}

TEST(TouchPadDraw, NothingWithoutTouchControlsOrWhileHidden) {
    for (auto [controls, visible] : {std::pair{false, true}, {true, false}, {false, false}}) {
        auto b = backend({800, 600, 40, 0, 720, 480});
        b->touch_controls = controls;
        b->pad_visible = visible;
        kvtest::RecordingOverlay overlay;
        korvane::draw_touch_pad(b.get(), overlay);
        EXPECT_TRUE(overlay.calls.empty()) << controls << visible;
        EXPECT_FALSE(korvane::pad_shown(b.get()));
    }
}

class MenuFromTouch : public ::testing::Test {
protected:
    void SetUp() override {
        korvane::TouchHub::instance().reset_for_tests();
        ui.reset(recomp_runtime_ui_create(&spec));
        ASSERT_NE(ui, nullptr);
        b->runtime_ui = ui.get();
    }
    void TearDown() override { korvane::TouchHub::instance().reset_for_tests(); }

    menu_test::MenuHost host;
    const RecompRuntimeUiItem item = menu_test::make_item("k", "S", "Item", RECOMP_RUNTIME_UI_TOGGLE);
    const RecompRuntimeUiSpec spec = host.spec(&item, 1);
    menu_test::Menu ui;
    std::unique_ptr<Backend> b = std::make_unique<Backend>();
};

TEST_F(MenuFromTouch, FingersStillDownAreHeldAndEverySlotIsCleared) {
    for (int i : {2, 7}) {
        b->touch_slots[i].active = true;
        b->touch_slots[i].on_pad = true;
        b->touch_slots[i].pad_buttons = korvane::kPadA;
    }
    korvane::TouchEvent down{};
    down.pointer = 9;
    down.t_ms = korvane::touch_clock_ms();
    korvane::TouchHub::instance().submit(down);
    ASSERT_EQ(korvane::TouchHub::instance().points().size(), 1u);

    korvane::open_runtime_menu_from_touch(b.get());
    EXPECT_TRUE(recomp_runtime_ui_is_open(ui.get()));
    EXPECT_EQ(b->menu_touch_hold, 2);
    EXPECT_EQ(b->menu_touch_until, 0u);
    for (const korvane::TouchSlot& s : b->touch_slots) {
        EXPECT_FALSE(s.active);
        EXPECT_EQ(s.pad_buttons, 0);
    }
    EXPECT_TRUE(korvane::TouchHub::instance().points().empty()) << "the hub's pointers are cancelled";
}

TEST_F(MenuFromTouch, NoFingerDownStartsTheQuietWindowAndClearsTheMenusMouse) {
    ImGuiContext* context = ImGui::CreateContext();
    ImGui::SetCurrentContext(context);
    ImGui::GetIO().IniFilename = nullptr;  // no imgui.ini in the working folder
    ImGui::GetIO().MouseDown[0] = true;
    ImGui::GetIO().MousePos = ImVec2(50, 60);
    b->imgui_context = context;
    b->imgui_ready = true;

    const u32 before = SDL_GetTicks();
    korvane::open_runtime_menu_from_touch(b.get());
    const u32 after = SDL_GetTicks();
    EXPECT_EQ(b->menu_touch_hold, 0);
    EXPECT_GE(b->menu_touch_until, before + 250);
    EXPECT_LE(b->menu_touch_until, after + 250);
    EXPECT_FALSE(ImGui::GetIO().MouseDown[0]);
    EXPECT_LT(ImGui::GetIO().MousePos.x, -1e30f);

    // Already open: nothing changes.
    b->touch_slots[0].active = true;
    korvane::open_runtime_menu_from_touch(b.get());
    EXPECT_TRUE(b->touch_slots[0].active);
    EXPECT_EQ(b->menu_touch_hold, 0);
    ImGui::DestroyContext(context);
}

TEST_F(MenuFromTouch, NothingWithoutAMenu) {
    b->runtime_ui = nullptr;
    b->touch_slots[0].active = true;
    korvane::open_runtime_menu_from_touch(b.get());
    EXPECT_TRUE(b->touch_slots[0].active);
}

}  // namespace
