// The window's presentation settings: what each setter applies, under SDL's
// dummy drivers; the window itself writes nothing to config.ini.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "src/runtime/host/host_window.h"
#include "tests/src/runtime/host/window_probe.h"
#include "tests/support/test_support.h"

namespace {

using korvane::HostWindow;

class HostWindowPresentation : public ::testing::Test {
protected:
    void SetUp() override { kvtest::use_dummy_sdl_drivers(); }

    // Opens a native window writing to a fresh config.ini.
    void open(bool linear = false, bool sharp = false) {
        ASSERT_TRUE(window.open(1, 240, 160, "t", nullptr, linear, sharp, false, false));
        window.set_settings_path(config.c_str());
    }

    kvtest::TempDir dir;
    std::string config = dir.file("config.ini");
    HostWindow window;
};

TEST_F(HostWindowPresentation, ClosedWindowAnswersDefaultsAndIgnoresSetters) {
    EXPECT_FALSE(window.linear_filter());
    EXPECT_FALSE(window.integer_scale());
    EXPECT_FALSE(window.scanlines());
    EXPECT_EQ(window.scanline_strength(), 35);
    EXPECT_FALSE(window.sharp_filter());
    EXPECT_EQ(window.screen_kind(), 0);
    EXPECT_FALSE(window.lcd_grid());
    EXPECT_EQ(window.lcd_grid_strength(), 40);
    EXPECT_FALSE(window.lcd_ghosting());
    EXPECT_TRUE(window.pause_unfocused());
    EXPECT_TRUE(window.fast_boot());
    EXPECT_FALSE(window.ambient_bars());
    EXPECT_EQ(window.fullscreen(), 0);
    EXPECT_EQ(window.window_scale(), 1);
    EXPECT_FALSE(window.fps_readout());
    EXPECT_FALSE(window.set_pause_unfocused(false));
    EXPECT_FALSE(window.set_scanlines(true, 50));
    window.set_settings_path(config.c_str());
    window.adjust_scale(2);
    window.set_fullscreen(1);
    EXPECT_FALSE(kvtest::file_exists(config));
}

// Each setter applies its value at once and writes nothing: the settings
// menu writes what it changes, and a session's start-up applies its options
// without touching config.ini.
TEST_F(HostWindowPresentation, SettersApplyAndWriteNothing) {
    struct Case {
        const char* name;
        std::function<bool(HostWindow&)> change;
        std::function<bool(const HostWindow&)> applied;
    };
    const Case cases[] = {
        {"scanline strength clamped", [](HostWindow& w) { return w.set_scanlines(true, 250); },
         [](const HostWindow& w) { return w.scanlines() && w.scanline_strength() == 100; }},
        {"integer scale", [](HostWindow& w) { return w.set_integer_scale(true); },
         [](const HostWindow& w) { return w.integer_scale(); }},
        {"grid strength clamped", [](HostWindow& w) { return w.set_lcd_grid(true, -3); },
         [](const HostWindow& w) { return w.lcd_grid() && w.lcd_grid_strength() == 0; }},
        {"sharp scaler", [](HostWindow& w) { return w.set_sharp_filter(true); },
         [](const HostWindow& w) { return w.sharp_filter() && !w.linear_filter(); }},
        {"ambient bars", [](HostWindow& w) { return w.set_ambient_bars(true); },
         [](const HostWindow& w) { return w.ambient_bars(); }},
        {"ghosting", [](HostWindow& w) { return w.set_lcd_ghosting(true); },
         [](const HostWindow& w) { return w.lcd_ghosting(); }},
        {"pause when unfocused", [](HostWindow& w) { return w.set_pause_unfocused(false); },
         [](const HostWindow& w) { return !w.pause_unfocused(); }},
        {"fast boot", [](HostWindow& w) { return w.set_fast_boot(false); },
         [](const HostWindow& w) { return !w.fast_boot(); }},
        {"screen kind above the range", [](HostWindow& w) { return w.set_screen_kind(9); },
         [](const HostWindow& w) { return w.screen_kind() == 4; }},
        {"screen kind below the range", [](HostWindow& w) { return w.set_screen_kind(-1); },
         [](const HostWindow& w) { return w.screen_kind() == 0; }},
        {"linear filter", [](HostWindow& w) { return w.set_linear_filter(true); },
         [](const HostWindow& w) { return w.linear_filter(); }},
        {"and off", [](HostWindow& w) { return w.set_linear_filter(false); },
         [](const HostWindow& w) { return !w.linear_filter(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.close();
        open();
        EXPECT_TRUE(c.change(window));
        EXPECT_TRUE(c.applied(window));
        EXPECT_FALSE(kvtest::file_exists(config));
    }
}

TEST_F(HostWindowPresentation, LinearAndSharpExcludeEachOther) {
    open(/*linear=*/true, /*sharp=*/true);
    EXPECT_TRUE(window.sharp_filter());
    EXPECT_FALSE(window.linear_filter()) << "the sharp scaler wins at open";
    window.close();

    open(/*linear=*/true);
    SDL_Window* sdl = kvtest::only_window();
    EXPECT_EQ(kvtest::logical_size(sdl), (kvtest::LogicalSize{240, 160}));
    EXPECT_TRUE(window.set_sharp_filter(true));
    EXPECT_FALSE(window.linear_filter());
    EXPECT_EQ(kvtest::logical_size(sdl), (kvtest::LogicalSize{0, 0}));
    EXPECT_FALSE(window.set_sharp_filter(true)) << "unchanged: nothing to apply";

    EXPECT_TRUE(window.set_linear_filter(true));
    EXPECT_TRUE(window.linear_filter());
    EXPECT_FALSE(window.sharp_filter());
    EXPECT_EQ(kvtest::logical_size(sdl), (kvtest::LogicalSize{240, 160}));

    // Integer scaling lays the picture out itself too.
    window.set_integer_scale(true);
    EXPECT_EQ(kvtest::logical_size(sdl), (kvtest::LogicalSize{0, 0}));
    window.set_integer_scale(false);
    EXPECT_EQ(kvtest::logical_size(sdl), (kvtest::LogicalSize{240, 160}));
}

TEST_F(HostWindowPresentation, AmbientBarsFollowTheGameUntilTheUserChooses) {
    open();
    EXPECT_FALSE(window.ambient_bars());
    window.set_ambient_bars_default(true);
    EXPECT_TRUE(window.ambient_bars());
    EXPECT_FALSE(kvtest::file_exists(config)) << "the game's default is not stored";
    window.set_ambient_bars(false);
    EXPECT_FALSE(window.ambient_bars());
    window.set_ambient_bars_default(true);
    EXPECT_FALSE(window.ambient_bars());
}

}  // namespace
