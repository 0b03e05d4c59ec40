// The window's presentation settings: what each setter applies and what it
// stores in [Launcher] of config.ini, under SDL's dummy drivers.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "src/runtime/host/host_window.h"
#include "src/runtime/host/window_settings_file.h"
#include "tests/src/runtime/host/window_probe.h"
#include "tests/support/test_support.h"

namespace {

using korvane::HostWindow;
using Keys = std::map<std::string, std::string>;

// Every key of [Launcher] in the file, as the window reads them.
Keys launcher_keys(const std::string& path) {
    Keys keys;
    korvane::read_ini_section(path, "Launcher",
                              [&](std::string_view k, std::string_view v) { keys[std::string(k)] = std::string(v); });
    return keys;
}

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

TEST_F(HostWindowPresentation, SettersApplyAndStoreTheirKeys) {
    struct Case {
        const char* name;
        std::function<bool(HostWindow&)> change;
        std::function<bool(const HostWindow&)> applied;
        Keys stored;
    };
    const Keys scan = {{"integer_scale", "0"}, {"scanlines", "1"}, {"scanline_strength", "100"}};
    const Case cases[] = {
        {"scanline strength clamped", [](HostWindow& w) { return w.set_scanlines(true, 250); },
         [](const HostWindow& w) { return w.scanlines() && w.scanline_strength() == 100; }, scan},
        {"integer scale with the scanline keys",
         [](HostWindow& w) { return w.set_integer_scale(true); },
         [](const HostWindow& w) { return w.integer_scale(); },
         {{"integer_scale", "1"}, {"scanlines", "0"}, {"scanline_strength", "35"}}},
        {"grid strength clamped", [](HostWindow& w) { return w.set_lcd_grid(true, -3); },
         [](const HostWindow& w) { return w.lcd_grid() && w.lcd_grid_strength() == 0; },
         {{"lcd_grid", "1"}, {"lcd_grid_strength", "0"}}},
        {"sharp scaler", [](HostWindow& w) { return w.set_sharp_filter(true); },
         [](const HostWindow& w) { return w.sharp_filter() && !w.linear_filter(); }, {{"sharp_filter", "1"}}},
        {"ambient bars", [](HostWindow& w) { return w.set_ambient_bars(true); },
         [](const HostWindow& w) { return w.ambient_bars(); }, {{"ambient_bars", "1"}}},
        {"ghosting", [](HostWindow& w) { return w.set_lcd_ghosting(true); },
         [](const HostWindow& w) { return w.lcd_ghosting(); }, {{"lcd_ghosting", "1"}}},
        {"pause when unfocused", [](HostWindow& w) { return w.set_pause_unfocused(false); },
         [](const HostWindow& w) { return !w.pause_unfocused(); }, {{"pause_unfocused", "0"}}},
        {"fast boot", [](HostWindow& w) { return w.set_fast_boot(false); },
         [](const HostWindow& w) { return !w.fast_boot(); }, {{"fast_boot", "0"}}},
        {"screen kind above the range", [](HostWindow& w) { return w.set_screen_kind(9); },
         [](const HostWindow& w) { return w.screen_kind() == 4; }, {{"screen", "classic"}}},
        {"screen kind below the range", [](HostWindow& w) { return w.set_screen_kind(-1); },
         [](const HostWindow& w) { return w.screen_kind() == 0; }, {{"screen", "raw"}}},
        {"linear filter is not stored", [](HostWindow& w) { return !w.set_linear_filter(true); },
         [](const HostWindow& w) { return w.linear_filter(); }, {}},
        {"nor is turning it off", [](HostWindow& w) { return !w.set_linear_filter(false); },
         [](const HostWindow& w) { return !w.linear_filter(); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(config);
        window.close();
        open();
        EXPECT_TRUE(c.change(window));
        EXPECT_TRUE(c.applied(window));
        EXPECT_EQ(launcher_keys(config), c.stored);
        if (c.stored.empty()) {
            EXPECT_FALSE(kvtest::file_exists(config));
        }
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
    EXPECT_FALSE(window.set_sharp_filter(true)) << "unchanged: nothing to store";

    EXPECT_TRUE(window.set_linear_filter(true));
    EXPECT_TRUE(window.linear_filter());
    EXPECT_FALSE(window.sharp_filter());
    EXPECT_EQ(launcher_keys(config), (Keys{{"sharp_filter", "0"}}));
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

TEST_F(HostWindowPresentation, ChangeThatCannotBeSavedStillAppliesButReportsIt) {
    open();
    window.set_settings_path("");
    EXPECT_FALSE(window.set_lcd_ghosting(true));
    EXPECT_TRUE(window.lcd_ghosting());
    window.set_settings_path(dir.file("missing/config.ini").c_str());
    EXPECT_FALSE(window.set_scanlines(true, 20));
    EXPECT_TRUE(window.scanlines());
    EXPECT_EQ(window.scanline_strength(), 20);
}

}  // namespace
