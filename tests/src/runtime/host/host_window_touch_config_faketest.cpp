// The window's touch settings under SDL's dummy drivers: what configure_touch
// hands the touch hub and logs, what config.ini loads, and how the writer
// rewrites the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "src/platform/env.h"
#include "src/runtime/host/host_window.h"
#include "src/runtime/host/touch_hub.h"
#include "tests/src/runtime/host/window_probe.h"
#include "tests/support/test_support.h"

namespace {

using korvane::HostWindow;

class TouchSettings : public ::testing::Test {
protected:
    void SetUp() override {
        kvtest::use_dummy_sdl_drivers();
        korvane::platform::env_unset("KORVANE_TOUCH_CONTROLS");
        korvane::platform::env_unset("KORVANE_SAFE_INSETS");
        korvane::TouchHub::instance().reset_for_tests();
        ASSERT_TRUE(window.open(1, 240, 160, "t", nullptr, false, false, false, false));
    }
    void TearDown() override {
        window.close();
        korvane::TouchHub::instance().set_timing(350, 450);
        korvane::TouchHub::instance().reset_for_tests();
    }

    // configure_touch as the session calls it, then the folder; the log.
    std::string start(bool policy, unsigned claims, int default_pad, bool emulation) {
        testing::internal::CaptureStderr();
        window.configure_touch(policy, claims, default_pad, emulation);
        window.set_touch_config_dir(dir.path().c_str());
        return testing::internal::GetCapturedStderr();
    }
    std::string ini() const { return dir.file("config.ini"); }

    kvtest::TempDir dir;
    HostWindow window;
};

TEST_F(TouchSettings, ConfigureHandsTheHubClaimsAndLongPressTimeAndLogsTheClaimsAsGiven) {
    struct Case {
        bool policy;
        unsigned claims;
        int default_pad;
        bool emulation;
        u32 hub_claims, long_press;
        bool pad;
        const char* log;
    };
    const Case cases[] = {
        {true, 0x2, 1, false, 0x2, 450, false,
         "host_window: touch policy=game claims=0x2 pad=hidden(default) emulation=off px_per_mm=3.78 insets=0,0,0,0\n"},
        {false, 0x22, 0, false, 0, 650, false, "policy=none claims=0x22 pad=hidden(default)"},
        {true, 0x20, 0, true, 0x20, 650, false, "pad=hidden(default) emulation=on"},
        {false, 0, 1, true, 0, 650, true, "pad=visible(default) emulation=on"},
        {false, 0, -3, true, 0, 650, false, "pad=hidden(default)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        window.close();
        ASSERT_TRUE(window.open(1, 240, 160, "t", nullptr, false, false, false, false));
        const std::string log = start(c.policy, c.claims, c.default_pad, c.emulation);
        EXPECT_NE(log.find(c.log), std::string::npos) << log;
        EXPECT_EQ(korvane::TouchHub::instance().claims(), c.hub_claims);
        EXPECT_EQ(korvane::TouchHub::instance().gesture_config().long_press_ms, c.long_press);
        EXPECT_EQ(window.touch_pad_visible(), c.pad);
    }
}

TEST_F(TouchSettings, LoadsTheStoredChoicesWithoutRegardToCase) {
    struct Case {
        const char* name;
        std::string file;
        bool emulation;
        bool pad;
        std::optional<bool> enhanced;
        std::string written;  // after the next save (the audio choice set to off)
    };
    const Case cases[] = {
        {"toggle clamped into 0..1", "[Touch]\ntoggle_x = 1.7\ntoggle_y=-2\n", true, false, std::nullopt,
         "[Touch]\ntoggle_x = 1\ntoggle_y = 0\n\n[Audio]\nenhanced = 0\n"},
        {"lower-case headers, rewritten in place",
         "; mine\n[touch]\nPAD_VISIBLE = 1 # shown\n[audio]\nEnhanced=1\nvolume=3\n", true, true, true,
         "; mine\n[touch]\npad_visible = 1\n[audio]\nenhanced = 0\nvolume=3\n"},
        {"non-numeric text reads as 0", "[Touch]\npad_visible=yes\ntoggle_x=abc\ntoggle_y=0.333333333\n", true, false,
         std::nullopt, "[Touch]\npad_visible = 0\ntoggle_x = 0\ntoggle_y = 0.333333\n\n[Audio]\nenhanced = 0\n"},
        {"the last key wins; other sections are not read", "[Touch]\npad_visible=0\npad_visible=1\n[Other]\n"
         "pad_visible=0\nenhanced=1\n", true, true, std::nullopt,
         "[Touch]\npad_visible = 1\n[Other]\npad_visible=0\nenhanced=1\n\n[Audio]\nenhanced = 0\n"},
        {"a stored shown pad stays stored without touch controls", "[Touch]\npad_visible=1\n", false, false,
         std::nullopt, "[Touch]\npad_visible = 1\n\n[Audio]\nenhanced = 0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.close();
        ASSERT_TRUE(window.open(1, 240, 160, "t", nullptr, false, false, false, false));
        kvtest::write_text(ini(), c.file);
        start(false, 0, 0, c.emulation);
        EXPECT_EQ(window.touch_pad_visible(), c.pad);
        bool enhanced = false;
        EXPECT_EQ(window.saved_audio_enhanced(enhanced), c.enhanced.has_value());
        if (c.enhanced) {
            EXPECT_EQ(enhanced, *c.enhanced);
        }
        EXPECT_TRUE(window.save_audio_enhanced(false));
        EXPECT_EQ(kvtest::read_text(ini()), c.written);
    }
}

TEST_F(TouchSettings, ShowingThePadRewritesOnlyItsOwnKeys) {
    struct Case {
        const char* name;
        std::optional<std::string> before;
        std::string after;
    };
    const Case cases[] = {
        {"no file", std::nullopt, "[Touch]\npad_visible = 1\n"},
        {"only [Touch]", "[Touch]\r\npad_visible=0\r\n", "[Touch]\npad_visible = 1\n"},
        {"neither section", "[Launcher]\nscanlines=1\n\n# end", "[Launcher]\nscanlines=1\n\n# end\n\n[Touch]\npad_visible = 1\n"},
        {"both sections keep their place and other keys",
         "[Touch]\nsize=2\npad_visible=0\n[Audio]\nenhanced=1\nvolume=3\n[Launcher]\nx=1\n",
         "[Touch]\npad_visible = 1\nsize=2\n[Audio]\nenhanced = 1\nvolume=3\n[Launcher]\nx=1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.close();
        ASSERT_TRUE(window.open(1, 240, 160, "t", nullptr, false, false, false, false));
        std::filesystem::remove(ini());
        if (c.before) kvtest::write_text(ini(), *c.before);
        start(false, 0, 0, true);
        testing::internal::CaptureStderr();
        window.set_touch_pad_visible(true);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "host_window: touch pad shown\n");
        EXPECT_TRUE(window.touch_pad_visible());
        EXPECT_EQ(kvtest::read_text(ini()), c.after);
    }
}

TEST_F(TouchSettings, ThePreferenceIsStoredEvenWhileTouchControlsHideThePad) {
    start(false, 0, 1, false);
    testing::internal::CaptureStderr();
    window.set_touch_pad_visible(true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "host_window: touch pad hidden\n");
    EXPECT_FALSE(window.touch_pad_visible());
    EXPECT_EQ(kvtest::read_text(ini()), "[Touch]\npad_visible = 1\n");

    // The same choice again saves nothing.
    std::filesystem::remove(ini());
    testing::internal::CaptureStderr();
    window.set_touch_pad_visible(true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(kvtest::file_exists(ini()));
}

TEST_F(TouchSettings, AFileThatCannotBeReadIsLeftAloneAndTheSaveFails) {
    std::filesystem::create_directory(ini());
    kvtest::write_text(ini() + "/inside", "x");
    start(false, 0, 0, true);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(window.save_audio_enhanced(true));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("host_window: cannot save the touch settings to "),
              std::string::npos);
    EXPECT_EQ(kvtest::read_text(ini() + "/inside"), "x");
    bool enhanced = false;
    EXPECT_TRUE(window.saved_audio_enhanced(enhanced)) << "the choice stays in memory";
    EXPECT_TRUE(enhanced);
}

TEST_F(TouchSettings, ClosedWindowAndNoFolderDoNothing) {
    HostWindow closed;
    closed.configure_touch(true, 0x2, 1, true);
    closed.set_touch_config_dir(dir.path().c_str());
    closed.set_touch_pad_visible(true);
    EXPECT_FALSE(closed.touch_pad_visible());
    EXPECT_FALSE(kvtest::file_exists(ini()));

    window.configure_touch(false, 0, 0, true);
    window.set_touch_config_dir(nullptr);
    window.set_touch_pad_visible(true);
    EXPECT_TRUE(window.touch_pad_visible());
    EXPECT_FALSE(window.save_audio_enhanced(true)) << "no folder";
}

}  // namespace
