// The launcher window's arithmetic without a display: fitting the request to
// the usable area, placing the window once its scale is known, the scales
// from the drawable and the DPI, and the two switches, each read once per
// process (so those cases run in a child).
#include "launcher/core/launcher_platform.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/test_support.h"

namespace {

TEST(LauncherPlatformFit, InitialSizeShrinksToTheUsableArea) {
    struct Case {
        int w, h;
        LauncherArea area;  // w 0: none
        int want_w, want_h;
    };
    const Case cases[] = {
        {1100, 880, {0, 0, 1366, 768}, 880, 704},    // s = 704 / 880 = 0.8
        {1100, 880, {0, 0, 1366, 600}, 820, 536},    // nw 670 held at 820, nh 536 not raised past ah
        {1100, 880, {0, 0, 1920, 1080}, 1100, 880},  // fits already
        {1100, 880, {0, 0, 0, 0}, 1100, 880},        // no area
        {1100, 880, {0, 0, 60, 900}, 1100, 880},     // nothing left after the margin
        {1100, 880, {0, 0, 700, 700}, 636, 600},     // no room for the 820 floor, room for 600
        {2000, 700, {0, 0, 1000, 900}, 936, 600},    // nh 327 raised to 600
        {0, 0, {0, 0, 1366, 600}, 0, 0},             // no request: nothing to fit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " on " + std::to_string(c.area.w) + "x" +
                     std::to_string(c.area.h));
        int w = -1, h = -1;
        launcher_fit_initial_size(c.w, c.h, c.area.w > 0 ? &c.area : nullptr, &w, &h);
        EXPECT_EQ(w, c.want_w);
        EXPECT_EQ(h, c.want_h);
    }
}

TEST(LauncherPlatformFit, CreatedWindowPlacedForItsScale) {
    struct Case {
        const char* name;
        float pointer_scale;
        LauncherArea area;  // w 0: none
        int top, left, bottom, right;
        LauncherPlacement want;
    };
    const Case cases[] = {
        {"no area, unscaled: left alone", 1.0f, {}, 0, 0, 0, 0, {1100, 880, 0, 0, true, false, false}},
        {"no area, scaled: resized and centred", 1.5f, {}, 0, 0, 0, 0, {1650, 1320, 0, 0, true, false, true}},
        {"a scale of 0 counts as 1", 0.0f, {}, 0, 0, 0, 0, {1100, 880, 0, 0, true, false, false}},
        {"fits: centred inside the frame", 1.0f, {0, 0, 1920, 1080}, 30, 2, 2, 2,
         {1100, 880, 410, 114, false, false, true}},
        // aw = 1366 - 4 - 32 = 1330, ah = 768 - 32 - 32 = 704
        {"too tall: clamped and maximised", 1.0f, {0, 0, 1366, 768}, 30, 2, 2, 2,
         {1100, 704, 133, 46, false, true, true}},
        // margin (16 x 1.5) x 2 = 48: aw = 2512, ah = 1392
        {"scaled on a second display", 1.5f, {2560, 0, 2560, 1440}, 0, 0, 0, 0,
         {1650, 1320, 2560 + 455, 60, false, false, true}},
        {"frame larger than the area: at its corner", 1.0f, {100, 50, 40, 40}, 10, 10, 10, 10,
         {1100, 880, 110, 60, false, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LauncherPlacement p = launcher_fit_created_window(1100, 880, c.pointer_scale,
                                                                c.area.w > 0 ? &c.area : nullptr, c.top, c.left,
                                                                c.bottom, c.right);
        EXPECT_EQ(p.resize, c.want.resize);
        EXPECT_EQ(p.centred, c.want.centred);
        EXPECT_EQ(p.maximise, c.want.maximise);
        if (!p.resize) continue;
        EXPECT_EQ(p.width, c.want.width);
        EXPECT_EQ(p.height, c.want.height);
        if (p.centred) continue;
        EXPECT_EQ(p.x, c.want.x);
        EXPECT_EQ(p.y, c.want.y);
    }
}

TEST(LauncherPlatformFit, MetricsFromDrawableAndDpi) {
    struct Case {
        const char* name;
        int ww, wh, dw, dh;
        float dpi, forced;
        LauncherMetrics want;
    };
    const Case cases[] = {
        {"144 dpi, unscaled drawable", 1650, 1320, 1650, 1320, 144.0f, 0.0f, {1100, 880, 1.5f, 1.5f}},
        {"96 dpi", 1100, 880, 1100, 880, 96.0f, 0.0f, {1100, 880, 1.0f, 1.0f}},
        {"below 96 dpi stays at 1", 1100, 880, 1100, 880, 72.0f, 0.0f, {1100, 880, 1.0f, 1.0f}},
        {"no dpi", 1100, 880, 1100, 880, 0.0f, 0.0f, {1100, 880, 1.0f, 1.0f}},
        // The system scales the drawable itself: the window size is already in UI units.
        {"drawable twice the window", 1100, 880, 2200, 1760, 192.0f, 0.0f, {1100, 880, 2.0f, 1.0f}},
        {"forced over a scaled drawable", 1100, 880, 2200, 1760, 96.0f, 1.5f, {1466, 1173, 1.5f, 1100.0f / 1466}},
        {"forced on an unscaled drawable", 1650, 1320, 1650, 1320, 96.0f, 1.5f, {1100, 880, 1.5f, 1.5f}},
        {"no window size", 0, 0, 0, 0, 144.0f, 0.0f, {0, 0, 1.5f, 1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LauncherMetrics m = launcher_compute_metrics(c.ww, c.wh, c.dw, c.dh, c.dpi, c.forced);
        EXPECT_EQ(m.logical_width, c.want.logical_width);
        EXPECT_EQ(m.logical_height, c.want.logical_height);
        EXPECT_FLOAT_EQ(m.scale, c.want.scale);
        EXPECT_FLOAT_EQ(m.pointer_scale, c.want.pointer_scale);
    }
}

TEST(LauncherPlatformFit, SwitchTexts) {
    const struct {
        const char* text;
        float scale;
    } scales[] = {{"1.5", 1.5f}, {"4", 4.0f}, {"5", 0.0f}, {"1", 0.0f}, {"0.5", 0.0f}, {"-2", 0.0f},
                  {"abc", 0.0f}, {"1.5x", 0.0f}, {"", 0.0f}, {nullptr, 0.0f}};
    for (const auto& c : scales) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "(unset)");
        EXPECT_FLOAT_EQ(launcher_parse_force_scale(c.text), c.scale);
    }

    const struct {
        const char* text;
        bool valid;
        int w, h;
    } bounds[] = {{"1366x768", true, 1366, 768}, {"1x1", true, 1, 1},  {"1366x", false, 0, 0},
                  {"x768", false, 0, 0},         {"abc", false, 0, 0}, {"-1366x768", false, 0, 0},
                  {"1366x-768", false, 0, 0},    {"0x768", false, 0, 0}, {"1366x768x", false, 0, 0},
                  {"1366 x 768", false, 0, 0},   {"99999999999x768", false, 0, 0}, {nullptr, false, 0, 0}};
    for (const auto& c : bounds) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "(unset)");
        LauncherArea area{7, 7, 7, 7};
        EXPECT_EQ(launcher_parse_usable_bounds(c.text, &area), c.valid);
        if (c.valid) {
            EXPECT_EQ(area.x, 0);
            EXPECT_EQ(area.y, 0);
            EXPECT_EQ(area.w, c.w);
            EXPECT_EQ(area.h, c.h);
        }
    }
}

// The child's part: the sizes and scale the switches give, then the same
// after the switches change (they were read once already).
std::string platform_switch_report() {
    std::string report;
    for (int round = 0; round < 2; ++round) {
        int w = 0, h = 0, zw = -1, zh = -1;
        launcher_platform_initial_size(1100, 880, &w, &h);
        launcher_platform_initial_size(0, 0, &zw, &zh);
        const LauncherMetrics m = launcher_compute_metrics(1650, 1320, 1650, 1320, 96.0f, launcher_platform_forced_scale());
        char line[160];
        std::snprintf(line, sizeof line, "%dx%d %dx%d scale=%.2f logical=%d pointer=%.2f\n", w, h, zw, zh, m.scale,
                      m.logical_width, m.pointer_scale);
        report += line;
        setenv("LNG_FORCE_SCALE", "2", 1);
        setenv("LNG_FORCE_USABLE_BOUNDS", "900x700", 1);
    }
    return report;
}

TEST(LauncherPlatformFit, SwitchesReadOncePerProcess) {
    if (kvtest::in_child()) {
        std::fputs(platform_switch_report().c_str(), stdout);
        return;
    }
    struct Case {
        const char* scale;
        const char* bounds;
        const char* line;  // the same twice
    };
    const Case cases[] = {
        {"", "1366x768", "880x704 0x0 scale=1.00 logical=1650 pointer=1.00\n"},
        {"", "1366x600", "820x536 0x0 scale=1.00 logical=1650 pointer=1.00\n"},
        {"1.5", "", "1650x1320 0x0 scale=1.50 logical=1100 pointer=1.50\n"},
        {"1.5", "1366x768", "1650x1320 0x0 scale=1.50 logical=1100 pointer=1.50\n"},  // the scale replaces the fit
        {"5", "", "1100x880 0x0 scale=1.00 logical=1650 pointer=1.00\n"},
        {"1", "", "1100x880 0x0 scale=1.00 logical=1650 pointer=1.00\n"},
        {"", "1366x", "1100x880 0x0 scale=1.00 logical=1650 pointer=1.00\n"},
        {"abc", "abc", "1100x880 0x0 scale=1.00 logical=1650 pointer=1.00\n"},
        {"-1.5", "-1366x768", "1100x880 0x0 scale=1.00 logical=1650 pointer=1.00\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("LNG_FORCE_SCALE=") + c.scale + " LNG_FORCE_USABLE_BOUNDS=" + c.bounds);
        const kvtest::ChildResult r = kvtest::run_test_in_child(
            "LauncherPlatformFit.SwitchesReadOncePerProcess",
            {{"LNG_FORCE_SCALE", c.scale}, {"LNG_FORCE_USABLE_BOUNDS", c.bounds}, {"SDL_VIDEODRIVER", "dummy"}});
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        const size_t at = r.out.find(c.line);
        ASSERT_NE(at, std::string::npos) << r.out;
        EXPECT_EQ(r.out.find(c.line, at + 1), at + std::string(c.line).size()) << r.out;
    }
}

}  // namespace
