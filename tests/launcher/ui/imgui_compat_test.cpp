// The Dear ImGui 1.86 stand-ins for later releases' widgets, in headless
// frames with a frame clock the test sets.
#include "launcher/ui/imgui_compat.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/imgui_frame.h"

namespace {

// The bar's frame and the horizontal extent of its fill in the last frame.
struct BarDrawn {
    ImRect frame;
    float fill_left = 1e9f, fill_right = -1e9f;
};

BarDrawn draw_compat_bar(kvtest::ImGuiFrame& ui, float fraction, float dt) {
    BarDrawn out;
    ui.frame(
        [&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(440, 100));
            ImGui::Begin("bar_probe", nullptr, ImGuiWindowFlags_NoDecoration);
            korvane_launcher_ui::progress_bar(fraction, ImVec2(-1.0f, 12.0f));
            out.frame = ImGui::GetCurrentContext()->LastItemData.Rect;
            ImGui::End();
        },
        dt);
    const ImU32 fill = ImGui::GetColorU32(ImGuiCol_PlotHistogram);
    for (const ImDrawVert& v : kvtest::ImGuiFrame::window("bar_probe")->DrawList->VtxBuffer) {
        if (v.col != fill) continue;
        out.fill_left = std::min(out.fill_left, v.pos.x);
        out.fill_right = std::max(out.fill_right, v.pos.x);
    }
    return out;
}

// A known fraction fills that part of the bar; an unknown one (negative)
// shows a fifth-wide band that the clock moves along the bar: entering at
// the left, then further right, cut at the right end, never outside it.
TEST(ImGuiCompat, ProgressBarFillsTheFractionOrSlidesABand) {
    kvtest::ImGuiFrame ui(640, 200);
    ImGui::GetStyle().FrameBorderSize = 0.0f;
    ImGui::GetStyle().FrameRounding = 0.0f;
    const struct {
        const char* what;
        float fraction;
        float dt;     // the frame's time step; the clock sums them
        float from, to;  // the fill as parts of the bar
    } cases[] = {
        {"a quarter", 0.25f, 0.1f, 0.0f, 0.25f},
        {"all", 1.0f, 0.1f, 0.0f, 1.0f},
        {"unknown at 0.3 s", -1.0f, 0.1f, 0.16f, 0.36f},
        {"unknown at 0.6 s", -1.0f, 0.3f, 0.52f, 0.72f},
        {"unknown at 0.95 s", -1.0f, 0.35f, 0.94f, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const BarDrawn bar = draw_compat_bar(ui, c.fraction, c.dt);
        EXPECT_EQ(bar.frame.GetHeight(), 12.0f);
        const float w = bar.frame.GetWidth();
        ASSERT_GT(w, 300.0f);
        EXPECT_NEAR(bar.fill_left, bar.frame.Min.x + c.from * w, 1.0f);
        EXPECT_NEAR(bar.fill_right, bar.frame.Min.x + c.to * w, 1.0f);
    }
}

}  // namespace
