// The window loop's arithmetic that needs no window: the smoke-frame limit
// read from its switch, and the display size laid out in where window
// pixels and interface units differ.
#include <gtest/gtest.h>

#include <string>

#include "launcher/ui/launcher_backend.h"

namespace {

TEST(LauncherSmokeFrames, WholeNumbersOnly) {
    const struct {
        const char* text;
        int limit;
        bool reported;
    } cases[] = {{nullptr, 0, false}, {"3", 3, false},  {"  12", 12, false}, {"+4", 4, false},
                 {"-5", 0, false},    {"0", 0, false},  {"3x", 0, true},     {"x", 0, true},
                 {"-", 0, true},      {"2 ", 0, true},  {"1.5", 0, true},    {"99999999999", 2147483647, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "(unset)");
        testing::internal::CaptureStderr();
        EXPECT_EQ(launcher_smoke_frame_limit(c.text), c.limit);
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string line = c.text != nullptr ? std::string("[launcher] LNG_SMOKE_FRAMES=") + c.text +
                                                         " is not a number; ignored\n"
                                                   : std::string();
        EXPECT_EQ(err, c.reported ? line : std::string());
    }
}

TEST(LauncherDisplaySizeRule, LogicalSizeOrNothingWhenMinimized) {
    SDL_Window* const window = reinterpret_cast<SDL_Window*>(16);  // never dereferenced
    const struct {
        const char* what;
        SDL_Window* window;
        float factor;
        int logical_w, logical_h;
        bool minimized;
        LauncherDisplaySize want;
    } cases[] = {
        {"pixels are units", window, 1.0f, 1100, 880, false, {false, 0, 0, 1.0f}},
        {"no window", nullptr, 2.0f, 1100, 880, false, {false, 0, 0, 1.0f}},
        {"no logical size yet", window, 2.0f, 0, 880, false, {false, 0, 0, 1.0f}},
        {"twice as many pixels", window, 2.0f, 1100, 880, false, {true, 1100, 880, 2.0f}},
        {"minimized", window, 2.0f, 1100, 880, true, {true, 0, 0, 1.0f}},
        {"minimized without a factor", window, 1.0f, 1100, 880, true, {false, 0, 0, 1.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LauncherPlatform platform{};
        platform.window = c.window;
        platform.pointer_scale = c.factor;
        platform.scale = 2.0f;
        platform.logical_width = c.logical_w;
        platform.logical_height = c.logical_h;
        const LauncherDisplaySize got = launcher_display_size(platform, c.minimized);
        EXPECT_EQ(got.apply, c.want.apply);
        EXPECT_FLOAT_EQ(got.width, c.want.width);
        EXPECT_FLOAT_EQ(got.height, c.want.height);
        EXPECT_FLOAT_EQ(got.framebuffer_scale, c.want.framebuffer_scale);
    }
}

}  // namespace
