// The window's lifecycle under SDL's dummy drivers: open and close, sizes,
// display modes, scale, density, safe insets, the forced drawable and fonts.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "src/platform/env.h"
#include "src/runtime/host/host_window.h"
#include "tests/src/runtime/host/window_probe.h"
#include "tests/support/test_support.h"

namespace {

using korvane::HostWindow;

constexpr float kPxPerMm96 = 3.7795277f;

class HostWindowLifecycle : public ::testing::Test {
protected:
    void SetUp() override {
        kvtest::use_dummy_sdl_drivers();
        for (const char* name : {"KV_TEST_FONT_DIR", "KV_TEST_DISPLAY_DPI", "KORVANE_TOUCH_DPI", "KORVANE_SAFE_INSETS"}) {
            korvane::platform::env_unset(name);
        }
    }
    void TearDown() override { EXPECT_TRUE(kvtest::live_windows().empty()) << "a window outlived its handle"; }
};

TEST_F(HostWindowLifecycle, OpensWithDefaultsOnceAndClosesEverything) {
    HostWindow window;
    EXPECT_FALSE(window.is_open());
    ASSERT_TRUE(window.open(0, 0, 0, nullptr, nullptr, false, false, false, false));
    SDL_Window* sdl = kvtest::only_window();
    ASSERT_NE(sdl, nullptr);
    int w = 0, h = 0;
    SDL_GetWindowSize(sdl, &w, &h);
    EXPECT_EQ(w, 240);
    EXPECT_EQ(h, 160);
    EXPECT_STREQ(SDL_GetWindowTitle(sdl), "korvane");
    EXPECT_EQ(window.window_scale(), 1);
    EXPECT_EQ(window.fullscreen(), 0);
    EXPECT_EQ(korvane::g_haptic_window, &window);
    ASSERT_TRUE(window.drawable_size(&w, &h));
    EXPECT_EQ(w, 240);
    EXPECT_EQ(h, 160);

    // Opening again keeps the window as it is.
    EXPECT_TRUE(window.open(3, 284, 160, "other", nullptr, true, false, true, true));
    EXPECT_EQ(kvtest::only_window(), sdl);
    EXPECT_STREQ(SDL_GetWindowTitle(sdl), "korvane");
    EXPECT_EQ(window.window_scale(), 1);

    window.set_title("Sunvault");
    EXPECT_STREQ(SDL_GetWindowTitle(sdl), "Sunvault");

    window.close();
    EXPECT_FALSE(window.is_open());
    EXPECT_EQ(korvane::g_haptic_window, nullptr);
    EXPECT_FLOAT_EQ(window.px_per_mm(), kPxPerMm96);
    EXPECT_TRUE(kvtest::live_windows().empty());
    EXPECT_FALSE(window.drawable_size(&w, &h));
    window.close();

    // A closed window opens again with a fresh state.
    ASSERT_TRUE(window.open(2, 0, 0, "again", nullptr, false, false, false, false));
    EXPECT_EQ(window.window_scale(), 2);
}

TEST_F(HostWindowLifecycle, ViewShapeDecidesResizingAndLogicalSize) {
    struct Case {
        const char* name;
        int scale, view_w, view_h;
        bool resize_driven, resizable;
        int window_w, window_h;
        bool window_resizable;
        kvtest::LogicalSize logical;
    };
    const Case cases[] = {
        {"native", 1, 240, 160, false, false, 240, 160, false, {240, 160}},
        {"native at scale 3", 3, 240, 160, false, false, 720, 480, false, {240, 160}},
        {"native, user-resizable", 2, 240, 160, false, true, 480, 320, true, {240, 160}},
        {"widened view", 1, 284, 160, false, false, 284, 160, true, {0, 0}},
        {"adaptive view", 1, 240, 160, true, false, 240, 160, true, {0, 0}},
        {"scale above 8", 12, 240, 160, false, false, 1920, 1280, false, {240, 160}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostWindow window;
        ASSERT_TRUE(window.open(c.scale, c.view_w, c.view_h, "t", nullptr, false, false, c.resize_driven, c.resizable));
        SDL_Window* sdl = kvtest::only_window();
        ASSERT_NE(sdl, nullptr);
        int w = 0, h = 0;
        SDL_GetWindowSize(sdl, &w, &h);
        EXPECT_EQ(w, c.window_w);
        EXPECT_EQ(h, c.window_h);
        EXPECT_EQ((SDL_GetWindowFlags(sdl) & SDL_WINDOW_RESIZABLE) != 0, c.window_resizable);
        EXPECT_EQ(kvtest::logical_size(sdl), c.logical);
    }
}

// (The dummy video driver cannot make a window resizable after it exists;
// the display test checks that part.)
TEST_F(HostWindowLifecycle, SurfaceSizeAndAdaptiveViewFollowTheLogicalSizeRule) {
    HostWindow window;
    ASSERT_TRUE(window.open(1, 240, 160, "t", nullptr, false, false, false, false));
    SDL_Window* sdl = kvtest::only_window();
    EXPECT_FALSE(window.set_surface_size(0, 160));
    EXPECT_TRUE(window.set_surface_size(240, 160));

    ASSERT_TRUE(window.set_surface_size(300, 160));
    EXPECT_EQ(kvtest::logical_size(sdl), (kvtest::LogicalSize{0, 0}));

    ASSERT_TRUE(window.set_surface_size(240, 160));
    EXPECT_EQ(kvtest::logical_size(sdl), (kvtest::LogicalSize{240, 160}));

    window.set_resize_driven_view(true);
    EXPECT_EQ(kvtest::logical_size(sdl), (kvtest::LogicalSize{0, 0}));
    window.set_resize_driven_view(false);
    EXPECT_EQ(kvtest::logical_size(sdl), (kvtest::LogicalSize{240, 160}));
}

TEST_F(HostWindowLifecycle, ScaleAndFullscreenStayInRange) {
    HostWindow window;
    ASSERT_TRUE(window.open(1, 240, 160, "t", nullptr, false, false, false, false));
    SDL_Window* sdl = kvtest::only_window();
    window.adjust_scale(+20);
    EXPECT_EQ(window.window_scale(), 8);
    int w = 0, h = 0;
    SDL_GetWindowSize(sdl, &w, &h);
    EXPECT_EQ(w, 1920);
    EXPECT_EQ(h, 1280);
    window.adjust_scale(-5);
    EXPECT_EQ(window.window_scale(), 3);
    window.adjust_scale(-5);
    EXPECT_EQ(window.window_scale(), 1);

    testing::internal::CaptureStderr();
    window.set_fullscreen(7);
    EXPECT_EQ(window.fullscreen(), 2);
    EXPECT_NE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN, 0u);
    window.set_fullscreen(2);
    window.adjust_scale(+2);
    EXPECT_EQ(window.window_scale(), 1) << "no scaling in fullscreen";
    window.set_fullscreen(1);
    EXPECT_EQ(window.fullscreen(), 1);
    window.set_fullscreen(-1);
    EXPECT_EQ(window.fullscreen(), 0);
    EXPECT_EQ(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN_DESKTOP, 0u);
    const std::string log = testing::internal::GetCapturedStderr();
    // One line per change; asking for the current mode again logs nothing.
    EXPECT_EQ(log.find("host_window: fullscreen-exclusive display="), 0u) << log;
    EXPECT_NE(log.find("\nhost_window: fullscreen-borderless display="), std::string::npos) << log;
    EXPECT_NE(log.find("\nhost_window: windowed display="), std::string::npos) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3) << log;
}

TEST_F(HostWindowLifecycle, DensityAndSafeInsetsFromSwitchesAndDisplay) {
    struct Case {
        const char* name;
        const char* touch_dpi;    // KORVANE_TOUCH_DPI, or null
        const char* display_dpi;  // what the display reports, or null: unknown
        float dpi;
        const char* insets;  // KORVANE_SAFE_INSETS, or null
        int left, top, right, bottom;
    };
    const Case cases[] = {
        {"nothing known", nullptr, nullptr, 96, nullptr, 0, 0, 0, 0},
        {"display", nullptr, "160", 160, "10,-5,0,8", 10, 0, 0, 8},
        {"display below 40", nullptr, "20", 96, "1,2,3", 0, 0, 0, 0},
        {"switch wins", "254", "160", 254, "4,3,2,1", 4, 3, 2, 1},
        {"switch below 40", "30", "120", 120, "a,b,c,d", 0, 0, 0, 0},
        {"switch below 40, display too", "30", "20", 96, "5,5,5,5,5", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (auto [name, value] : {std::pair{"KORVANE_TOUCH_DPI", c.touch_dpi}, {"KV_TEST_DISPLAY_DPI", c.display_dpi},
                                   {"KORVANE_SAFE_INSETS", c.insets}}) {
            value ? korvane::platform::env_set(name, value) : korvane::platform::env_unset(name);
        }
        HostWindow window;
        ASSERT_TRUE(window.open(1, 240, 160, "t", nullptr, false, false, false, false));
        EXPECT_NEAR(window.px_per_mm(), c.dpi / 25.4f, 1e-4);
        int l = -1, t = -1, r = -1, b = -1;
        window.safe_insets(&l, &t, &r, &b);
        EXPECT_EQ(l, c.left);
        EXPECT_EQ(t, c.top);
        EXPECT_EQ(r, c.right);
        EXPECT_EQ(b, c.bottom);
    }
}

TEST_F(HostWindowLifecycle, FailedOpenLeavesNothingBehind) {
    HostWindow window;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(window.open(8, 4000, 160, "too wide", nullptr, false, false, false, false));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.rfind("host_window: SDL_CreateWindow failed: ", 0), 0u) << log;
    EXPECT_FALSE(window.is_open());
    EXPECT_EQ(korvane::g_haptic_window, nullptr);
    EXPECT_TRUE(kvtest::live_windows().empty());
    EXPECT_TRUE(window.open(1, 0, 0, nullptr, nullptr, false, false, false, false));
}

// The forced drawable is read once per process, so each value runs in a child.
TEST_F(HostWindowLifecycle, ForcedDrawableSizeNeedsTwoPositiveNumbers) {
    if (kvtest::in_child()) {
        HostWindow window;
        ASSERT_TRUE(window.open(2, 240, 160, "t", nullptr, false, false, false, false));
        int w = 0, h = 0;
        ASSERT_TRUE(window.drawable_size(&w, &h));
        std::printf("drawable=%dx%d\n", w, h);
        window.adjust_scale(+1);
        ASSERT_TRUE(window.drawable_size(&w, &h));
        std::printf("drawable=%dx%d\n", w, h);
        return;
    }
    const std::map<std::string, std::string> cases = {
        {"1280x720", "drawable=1280x720\ndrawable=1280x720\n"},
        {"0x720", "drawable=480x320\ndrawable=720x480\n"},
        {"junk", "drawable=480x320\ndrawable=720x480\n"},
        {"1280x720px", "drawable=480x320\ndrawable=720x480\n"},
    };
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value);
        const kvtest::ChildResult r = kvtest::run_test_in_child(
            "HostWindowLifecycle.ForcedDrawableSizeNeedsTwoPositiveNumbers", {{"KORVANE_FORCE_DRAWABLE", value}});
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
    }
}

// The atlas holds body, bold and title in that order, each with the symbol
// font merged in; a first-choice file wins over the shipped fallback.
TEST_F(HostWindowLifecycle, FontAtlasHoldsBodyBoldTitleOrTheBuiltInFont) {
    const std::string shipped = KV_MENU_FONT_DIR;
    kvtest::TempDir own;
    std::filesystem::copy_file(shipped + "/LatoLatin-Bold.ttf", own.file("ui_body.ttf"));
    kvtest::TempDir no_symbols;
    std::filesystem::copy_file(shipped + "/LatoLatin-Regular.ttf", no_symbols.file("LatoLatin-Regular.ttf"));
    kvtest::TempDir empty;

    struct Case {
        const char* name;
        std::string dir;
        std::vector<std::string> sources;  // each font configuration's name, in order
    };
    const std::string symbols = "NotoSansSymbols2-Regular.ttf, 44px";
    const Case cases[] = {
        {"shipped fonts", shipped,
         {"LatoLatin-Regular.ttf, 48px", symbols, "LatoLatin-Bold.ttf, 48px", symbols, "LatoLatin-Bold.ttf, 48px",
          symbols}},
        {"body file of the user's own, no fallbacks", own.path(), {"ui_body.ttf, 48px"}},
        {"no symbol font", no_symbols.path(), {"LatoLatin-Regular.ttf, 48px"}},
        {"no body font", empty.path(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        korvane::platform::env_set("KV_TEST_FONT_DIR", c.dir);
        HostWindow window;
        ASSERT_TRUE(window.open(1, 240, 160, "t", nullptr, false, false, false, false));
        ImFontAtlas* atlas = ImGui::GetIO().Fonts;
        std::vector<std::string> sources;
        for (const ImFontConfig& config : atlas->ConfigData) sources.emplace_back(config.Name);
        if (c.sources.empty()) {
            // The atlas is built at open: ImGui's built-in font stands alone.
            ASSERT_EQ(atlas->Fonts.Size, 1);
            EXPECT_EQ(std::string(atlas->ConfigData[0].Name).rfind("ProggyClean", 0), 0u);
        } else {
            EXPECT_EQ(sources, c.sources);
            EXPECT_EQ(atlas->Fonts.Size, 1 + (c.sources.size() > 2 ? 2 : 0));
        }
    }
}

}  // namespace
