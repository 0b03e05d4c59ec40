// The view geometry: the sizes the view modes and the resize-driven view ask
// for, a request applied to the picture processor, the frame buffer, the
// option record, the game's hooks and the touch model, inconsistent requests
// refused, and the resize-driven step on a real (dummy-driver) window.
#include <gtest/gtest.h>

#include <cstdlib>

#include "src/runtime/host/host_window.h"
#include "src/runtime/host/touch_hub.h"
#include "src/runtime/session/runtime_ui_callbacks.h"
#include "src/runtime/session/view_geometry.h"
#include "tests/src/runtime/session/session_fixture.h"

namespace {

using korvane::ViewGeometry;

struct Size {
    u32 width, left, right, height, top, bottom;
    bool operator==(const Size&) const = default;
};

Size size_of(const ViewGeometry& g) {
    return {g.width, g.margin_left, g.margin_right, g.height, g.margin_top, g.margin_bottom};
}

std::ostream& operator<<(std::ostream& os, const Size& s) {
    return os << s.width << " (" << s.left << "/" << s.right << ") x " << s.height << " (" << s.top << "/"
              << s.bottom << ")";
}

TEST(ViewGeometryRequest, ResizeDrivenSizes) {
    struct Case {
        const char* name;
        korvane::ResizeViewInputs in;
        Size expected;
    };
    const Case cases[] = {
        {"pixel landscape", {1920, 1080, 1280, 864}, {284, 22, 22, 160, 0, 0}},
        {"pixel portrait", {1080, 1920, 1280, 864}, {240, 0, 0, 427, 133, 134}},
        {"pixel 3:2", {720, 480, 1280, 864}, {240, 0, 0, 160, 0, 0}},
        {"pixel, width capped", {3000, 480, 400, 864}, {400, 80, 80, 160, 0, 0}},
        {"pixel, no height allowed", {1080, 1920, 1280, 100}, {240, 0, 0, 160, 0, 0}},
        {"zero drawable", {0, 1080, 1280, 864}, {240, 0, 0, 160, 0, 0}},
        {"negative drawable", {1920, -5, 1280, 864, true, 0.3, 16.0}, {240, 0, 0, 160, 0, 0}},
        // Density: 0.3 x 16 px/mm = 4.8 drawable pixels per view pixel.
        {"density", {1920, 1080, 1280, 864, true, 0.3, 16.0, 1.0}, {400, 80, 80, 225, 32, 33}},
        {"density, zoomed", {2400, 1600, 1280, 864, true, 0.3, 16.0, 2.0}, {250, 5, 5, 167, 3, 4}},
        {"density floor, view at its maximum", {1920, 1080, 1280, 864, true, 0.0, 0.0, 0.0}, {1280, 520, 520, 720, 280, 280}},
        {"density above the fit", {480, 320, 1280, 864, true, 0.3, 16.0, 1.0}, {240, 0, 0, 160, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(size_of(korvane::resize_view_request(c.in)), c.expected) << c.name;
    }
}

TEST(ViewGeometryRequest, FixedModes) {
    EXPECT_EQ(size_of(korvane::fixed_view_request(1, 400)), (Size{284, 22, 22, 160, 0, 0}));
    EXPECT_EQ(size_of(korvane::fixed_view_request(1, 260)), (Size{260, 10, 10, 160, 0, 0}));
    EXPECT_EQ(size_of(korvane::fixed_view_request(1, 0)), (Size{240, 0, 0, 160, 0, 0}));
    EXPECT_EQ(size_of(korvane::fixed_view_request(0, 400)), (Size{240, 0, 0, 160, 0, 0}));
}

int g_margin_calls = 0;
unsigned g_margin_left = 0;
void count_margins(unsigned left, unsigned) {
    ++g_margin_calls;
    g_margin_left = left;
}
u16 no_keys(const korvane::TouchFrameInfo*) { return 0x3FF; }
// A game hook that hands back a request whose parts do not add up.
void broken_hook(ViewGeometry* g, unsigned, unsigned) { g->margin_left = 400; }

class ViewGeometryApply : public session_test::SessionFixture {
protected:
    ViewGeometryApply() {
        g_margin_calls = 0;
        options.view_margins_hook = count_margins;
        options.input_policy = no_keys;
        session.frame_buffer.assign(240 * 160 * 3, 0xAB);
    }
};

TEST_F(ViewGeometryApply, AppliesAConsistentRequestEverywhere) {
    ASSERT_TRUE(korvane::session_view_geometry(session, korvane::centred_view(300, 200)));
    EXPECT_EQ(ppu->margin_left, 30u);
    EXPECT_EQ(ppu->margin_right, 30u);
    EXPECT_EQ(ppu->margin_top, 20u);
    EXPECT_EQ(ppu->margin_bottom, 20u);
    EXPECT_EQ(args.view_width, 300);
    EXPECT_EQ(session.frame_buffer, std::vector<u8>(300 * 200 * 3, 0)) << "sized and cleared";
    EXPECT_EQ(g_margin_calls, 1);
    EXPECT_EQ(g_margin_left, 30u);
    const korvane::TouchPresentation p = korvane::TouchHub::instance().presentation();
    EXPECT_EQ(p.view_width, 300);
    EXPECT_EQ(p.view_height, 200);
    EXPECT_EQ(p.drawable_width, 1200);
    EXPECT_EQ(p.layout_height, 800);
    EXPECT_EQ(p.layout_scale, 4);
    EXPECT_EQ(p.margins[2], 20u);
    EXPECT_FLOAT_EQ(p.px_per_mm, 16.0f);

    // Same totals, another split: nothing changes.
    session.frame_buffer.assign(session.frame_buffer.size(), 0xAB);
    ViewGeometry shifted = korvane::centred_view(300, 200);
    shifted.margin_left = 10;
    shifted.margin_right = 50;
    EXPECT_FALSE(korvane::session_view_geometry(session, shifted));
    EXPECT_EQ(ppu->margin_left, 30u);
    EXPECT_EQ(session.frame_buffer[0], 0xAB);

    // Back to native: cleared again, the margins hook not called twice.
    ASSERT_TRUE(korvane::session_view_geometry(session, korvane::centred_view(240, 160)));
    EXPECT_EQ(session.frame_buffer, std::vector<u8>(240 * 160 * 3, 0));
    ASSERT_TRUE(korvane::session_view_geometry(session, korvane::centred_view(284, 160)));
    EXPECT_EQ(g_margin_calls, 1);
}

TEST_F(ViewGeometryApply, RefusesInconsistentRequests) {
    const ViewGeometry bad[] = {
        {300, 10, 10, 160, 0, 0},      // parts short of the width
        {240, 0, 0, 200, 10, 10},      // parts short of the height
        {1282, 521, 521, 160, 0, 0},   // wider than the largest view
        {240, 0, 0, 866, 353, 353},    // taller than it
        {0xFFFFFFF0u, 0x7FFFFFF0u, 0x7FFFFF10u, 160, 0, 0},  // parts that wrap around
    };
    for (const ViewGeometry& g : bad) {
        EXPECT_FALSE(korvane::session_view_geometry(session, g)) << size_of(g);
        EXPECT_EQ(ppu->view_width(), 240u);
        EXPECT_EQ(ppu->view_height(), 160u);
        EXPECT_EQ(session.frame_buffer.size(), 240u * 160 * 3);
    }
    options.view_geometry_hook = broken_hook;
    EXPECT_FALSE(korvane::session_view_geometry(session, korvane::centred_view(284, 160)));
    EXPECT_EQ(ppu->view_width(), 240u);
}

TEST_F(ViewGeometryApply, DefaultTouchPresentationWithoutAWindow) {
    ppu->set_view_margins(22, 22, 0, 0);
    korvane::session_default_touch_presentation(*ppu);
    const korvane::TouchPresentation p = korvane::TouchHub::instance().presentation();
    EXPECT_EQ(p.view_width, 284);
    EXPECT_EQ(p.drawable_width, 1136);
    EXPECT_EQ(p.drawable_height, 640);
    EXPECT_EQ(p.layout_x, 0);
    EXPECT_EQ(p.layout_width, 1136);
    EXPECT_EQ(p.margins[0], 22u);
    EXPECT_EQ(p.safe_insets[0], 0);
}

bool g_native_anchor = false;
void anchor_hook(korvane::PresentationAnchor* out, int) { out->native_geometry = g_native_anchor; }

// The resize-driven step on a dummy-driver window whose drawable is fixed at
// 1920 x 1080 (read once per process: a child of its own).
TEST_F(ViewGeometryApply, ResizeDrivenStepOnAWindow) {
    if (!kvtest::in_child()) {
        const kvtest::ChildResult r = kvtest::run_test_in_child(
            "ViewGeometryApply.ResizeDrivenStepOnAWindow",
            {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}, {"SDL_RENDER_DRIVER", "software"},
             {"KORVANE_FORCE_DRAWABLE", "1920x1080"}});
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
        EXPECT_NE(r.err.find("[korvane:runtime] resize-driven view: drawable=1920x1080 logical=284x160 margins=22/22\n"),
                  std::string::npos)
            << r.err;
        return;
    }
    args.quiet = false;
    options.resize_view_max_width = 1280;
    options.resize_view_max_height = 864;
    options.fixed_view_max_width = 400;
    options.presentation_anchor_hook = anchor_hook;
    korvane::HostWindow window;
    ASSERT_TRUE(window.open(1, 240, 160, "view", nullptr, false, false, true, true));
    session.window = &window;
    korvane::RuntimeUiContext ui = korvane::runtime_ui_context(window, nullptr, args, options, std::string());
    session.ui_context = &ui;

    // The menu asks for the resize-driven view.
    ui.view_mode = 2;
    ui.view_mode_pending = true;
    ASSERT_TRUE(korvane::session_resize_driven_view(session));
    EXPECT_FALSE(ui.view_mode_pending);
    EXPECT_EQ(ppu->view_width(), 284u);
    EXPECT_EQ(ppu->margin_left, 22u);
    EXPECT_EQ(session.frame_buffer.size(), 284u * 160 * 3);
    EXPECT_FALSE(korvane::session_resize_driven_view(session)) << "nothing changed since";

    // The game keeps a native view in this window.
    g_native_anchor = true;
    ASSERT_TRUE(korvane::session_resize_driven_view(session));
    EXPECT_EQ(ppu->view_width(), 240u);
    g_native_anchor = false;

    // The fixed modes.
    ui.view_mode = 1;
    ui.view_mode_pending = true;
    ASSERT_TRUE(korvane::session_resize_driven_view(session));
    EXPECT_EQ(ppu->view_width(), 284u);
    EXPECT_FALSE(session.resize_driven);
    ui.view_mode = 0;
    ui.view_mode_pending = true;
    ASSERT_TRUE(korvane::session_resize_driven_view(session));
    EXPECT_EQ(ppu->view_width(), 240u);

    // With the window open its surface follows the picture processor.
    ASSERT_TRUE(korvane::session_view_geometry(session, korvane::centred_view(1280, 864)));
    EXPECT_EQ(session.frame_buffer.size(), 1280u * 864 * 3);
    std::vector<u8> frame(1280 * 864 * 3, 0x40);
    window.present(frame.data());  // reads the whole view: a short buffer would show under the sanitizers
    window.close();
}

}  // namespace
