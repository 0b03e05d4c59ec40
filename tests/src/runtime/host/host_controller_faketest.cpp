// The window's game controller on SDL's virtual joysticks: default and stored
// bindings, assist pad codes, which controller is used, rumble, and the gyro
// sensors behind their stand-ins.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "src/runtime/host/host_input.h"
#include "src/runtime/host/host_window_backend.h"
#include "tests/src/runtime/host/input_fakes.h"
#include "tests/src/runtime/host/virtual_pad.h"
#include "tests/src/runtime/host/window_probe.h"
#include "tests/support/test_support.h"

namespace {

using korvane::HostWindow;
using kvtest::VirtualPad;

using kvtest::kNothing;
using kvtest::pressed;

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class Controller : public ::testing::Test {
protected:
    void SetUp() override {
        kvtest::use_dummy_sdl_drivers();
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR), 0) << SDL_GetError();
        kvtest::g_fake_gyro = {};
        kvtest::g_fake_pad_store = {};
        korvane::fill_input_defaults(b);
        in.input_config_dir = dir.path();
    }
    void TearDown() override { korvane::close_controllers(b); }

    void load_config(const std::string& config_ini) {
        kvtest::write_text(dir.file("config.ini"), config_ini);
        korvane::load_input_config(b, dir.path().c_str(), true, 4, nullptr, nullptr);
    }

    kvtest::TempDir dir;
    std::unique_ptr<HostWindow::Backend> owner = std::make_unique<HostWindow::Backend>();
    HostWindow::Backend& b = *owner;
    korvane::HostInputState& in = b.input;
};

TEST_F(Controller, DefaultMappingPressesEachGbaButton) {
    VirtualPad pad(0x0101);
    ASSERT_TRUE(pad.attached()) << SDL_GetError();
    korvane::open_controllers(b);
    ASSERT_NE(in.controller, nullptr);
    EXPECT_EQ(in.controller_instance_id, pad.id());
    EXPECT_EQ(kvtest::g_fake_pad_store.init_path, dir.file("input.ini"));
    EXPECT_EQ(kvtest::g_fake_pad_store.label_guid, pad.guid());
    EXPECT_EQ(in.stick_threshold, 6553);

    const std::pair<SDL_GameControllerButton, u16> cases[] = {
        {SDL_CONTROLLER_BUTTON_A, pressed(0)},
        {SDL_CONTROLLER_BUTTON_B, pressed(1)},
        {SDL_CONTROLLER_BUTTON_BACK, pressed(2)},
        {SDL_CONTROLLER_BUTTON_START, pressed(3)},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, pressed(4)},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, pressed(5)},
        {SDL_CONTROLLER_BUTTON_DPAD_UP, pressed(6)},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, pressed(7)},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, pressed(8)},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, pressed(9)},
        {SDL_CONTROLLER_BUTTON_X, kNothing},
        {SDL_CONTROLLER_BUTTON_GUIDE, kNothing},
    };
    for (const auto& [button, keys] : cases) {
        pad.set_button(button, true);
        EXPECT_EQ(korvane::controller_keys(b, kNothing), keys) << SDL_GameControllerGetStringForButton(button);
        pad.set_button(button, false);
    }
    // Sticks are not bound by default, and keys already held stay held.
    pad.set_axis(SDL_CONTROLLER_AXIS_LEFTX, -32768);
    EXPECT_EQ(korvane::controller_keys(b, pressed(3)), pressed(3));
}

TEST_F(Controller, StoredLabelsAndDeadzoneBindSticksAndAlternates) {
    VirtualPad pad(0x0102);
    ASSERT_TRUE(pad.attached());
    kvtest::g_fake_pad_store.labels[pad.guid()] = {
        {0, "(unbound)"},      // up
        {13, "righty+"},       // right_alt
        {14, "leftx-"},        // a_alt
        {15, "lefttrigger"},   // b_alt: an axis without its sign
        {19, "rightshoulder"}, // select_alt
    };
    kvtest::g_fake_pad_store.deadzones[pad.guid()] = 20;
    ASSERT_TRUE(korvane::open_first_game_controller(b));
    EXPECT_EQ(in.stick_threshold, 6553);

    struct Case {
        SDL_GameControllerAxis axis;
        Sint16 value;
        u16 keys;
    };
    const Case axes[] = {
        {SDL_CONTROLLER_AXIS_LEFTX, -6552, kNothing},
        {SDL_CONTROLLER_AXIS_LEFTX, -6553, pressed(0)},
        {SDL_CONTROLLER_AXIS_LEFTX, 32767, kNothing},
        {SDL_CONTROLLER_AXIS_RIGHTY, 6553, pressed(4)},
        {SDL_CONTROLLER_AXIS_RIGHTY, -32768, kNothing},
        {SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767, kNothing},
    };
    for (const Case& c : axes) {
        pad.set_axis(c.axis, c.value);
        EXPECT_EQ(korvane::controller_keys(b, kNothing), c.keys)
            << SDL_GameControllerGetStringForAxis(c.axis) << " at " << c.value;
        pad.release_all();
    }
    pad.set_button(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
    EXPECT_EQ(korvane::controller_keys(b, kNothing), kNothing);
    pad.set_button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, true);  // R and, as the alternate, Select
    EXPECT_EQ(korvane::controller_keys(b, kNothing), pressed(8) & pressed(2));
    pad.release_all();

    // A deadzone of 0 % still needs the stick off its centre.
    kvtest::g_fake_pad_store.deadzones[pad.guid()] = 0;
    korvane::load_controller_bindings(b);
    EXPECT_EQ(in.stick_threshold, 1);
    EXPECT_EQ(korvane::controller_keys(b, kNothing), kNothing);
    pad.set_axis(SDL_CONTROLLER_AXIS_LEFTX, -1);
    EXPECT_EQ(korvane::controller_keys(b, kNothing), pressed(0));
}

TEST_F(Controller, AssistPadCodesNameButtonsAndAxisHalves) {
    VirtualPad pad(0x0103);
    ASSERT_TRUE(pad.attached());
    ASSERT_TRUE(korvane::open_first_game_controller(b));

    struct Case {
        i32 code;
        int button;  // held button, -1 none
        SDL_GameControllerAxis axis;
        Sint16 value;
        bool down;
    };
    constexpr auto kNoAxis = SDL_CONTROLLER_AXIS_INVALID;
    const Case cases[] = {
        {1, SDL_CONTROLLER_BUTTON_A, kNoAxis, 0, true},
        {1, -1, kNoAxis, 0, false},
        {2, SDL_CONTROLLER_BUTTON_B, kNoAxis, 0, true},
        {2, SDL_CONTROLLER_BUTTON_A, kNoAxis, 0, false},
        {15, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, kNoAxis, 0, true},
        {100, -1, SDL_CONTROLLER_AXIS_LEFTX, -16000, true},
        {100, -1, SDL_CONTROLLER_AXIS_LEFTX, -15999, false},
        {100, -1, SDL_CONTROLLER_AXIS_LEFTX, 32767, false},
        {101, -1, SDL_CONTROLLER_AXIS_LEFTX, 16000, true},
        {101, -1, SDL_CONTROLLER_AXIS_LEFTX, 15999, false},
        {103, -1, SDL_CONTROLLER_AXIS_LEFTY, 20000, true},
        {109, -1, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767, true},
        {109, -1, kNoAxis, 0, false},
        {111, -1, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767, true},
        {111, -1, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767, false},
        {0, SDL_CONTROLLER_BUTTON_A, kNoAxis, 0, false},
        {99, -1, SDL_CONTROLLER_AXIS_LEFTX, -32768, false},
    };
    for (const Case& c : cases) {
        if (c.button >= 0) pad.set_button(static_cast<SDL_GameControllerButton>(c.button), true);
        if (c.axis != kNoAxis) pad.set_axis(c.axis, c.value);
        EXPECT_EQ(korvane::assist_pad_down(in.controller, c.code), c.down) << "code " << c.code << " value " << c.value;
        pad.release_all();
    }

    // Codes past the last button and the last axis never press, whatever is held.
    for (int button = 0; button < SDL_CONTROLLER_BUTTON_MAX; ++button) {
        pad.set_button(static_cast<SDL_GameControllerButton>(button), true);
    }
    for (int axis = 0; axis < SDL_CONTROLLER_AXIS_MAX; ++axis) {
        pad.set_axis(static_cast<SDL_GameControllerAxis>(axis), 32767);
    }
    EXPECT_FALSE(korvane::assist_pad_down(in.controller, 22));
    EXPECT_FALSE(korvane::assist_pad_down(in.controller, 112));
    EXPECT_FALSE(korvane::assist_pad_down(nullptr, 1));

    pad.detach();
    EXPECT_FALSE(korvane::assist_pad_down(in.controller, 1));
}

// The launcher stores two buttons pressed together as 1000 + their mask: the
// shortcut is down only while every button of it is held.
TEST_F(Controller, AssistChordCodesNeedEveryButtonOfTheMask) {
    VirtualPad pad(0x0106);
    ASSERT_TRUE(pad.attached());
    ASSERT_TRUE(korvane::open_first_game_controller(b));
    constexpr i32 kBackA = 1000 + (1 << SDL_CONTROLLER_BUTTON_BACK) + (1 << SDL_CONTROLLER_BUTTON_A);
    struct Case {
        i32 code;
        std::vector<SDL_GameControllerButton> held;
        bool down;
    };
    const Case cases[] = {
        {kBackA, {SDL_CONTROLLER_BUTTON_BACK, SDL_CONTROLLER_BUTTON_A}, true},
        {kBackA, {SDL_CONTROLLER_BUTTON_BACK}, false},
        {kBackA, {SDL_CONTROLLER_BUTTON_A}, false},
        {kBackA, {SDL_CONTROLLER_BUTTON_BACK, SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_B}, true},
        {1000 + (1 << SDL_CONTROLLER_BUTTON_START), {SDL_CONTROLLER_BUTTON_START}, true},
        {1000, {SDL_CONTROLLER_BUTTON_BACK, SDL_CONTROLLER_BUTTON_A}, false},
        // A bit past SDL's last button: a button no controller has.
        {kBackA + (1 << 30), {SDL_CONTROLLER_BUTTON_BACK, SDL_CONTROLLER_BUTTON_A}, false},
    };
    for (const Case& c : cases) {
        for (const SDL_GameControllerButton button : c.held) pad.set_button(button, true);
        EXPECT_EQ(korvane::assist_pad_down(in.controller, c.code), c.down) << "code " << c.code;
        pad.release_all();
    }
    EXPECT_FALSE(korvane::assist_pad_down(in.controller, kBackA));
}

TEST_F(Controller, ChosenControllerIsTheOnlyOneUsed) {
    VirtualPad first(0x0104), second(0x0105);
    ASSERT_TRUE(first.attached() && second.attached());
    ASSERT_NE(first.guid(), second.guid());
    korvane::open_controllers(b);
    EXPECT_EQ(in.controller_instance_id, first.id());

    load_config("[Launcher]\nplayer_guid = " + second.guid() + "\n");
    EXPECT_EQ(in.player_guid, second.guid());
    EXPECT_EQ(in.controller_instance_id, second.id());
    EXPECT_EQ(kvtest::g_fake_pad_store.label_guid, second.guid());

    // A choice naming no attached controller leaves none in use, and one
    // plugged in later is not opened either.
    load_config("[Launcher]\nplayer_guid = 03000000091200000701000000007600\n");
    EXPECT_EQ(in.controller, nullptr);
    EXPECT_EQ(in.controller_instance_id, -1);
    VirtualPad third(0x0106);
    ASSERT_TRUE(third.attached());
    korvane::controller_added(b, third.index());
    EXPECT_EQ(in.controller, nullptr);
    EXPECT_EQ(korvane::controller_keys(b, kNothing), kNothing);

    // An empty choice takes any controller.
    load_config("[Launcher]\nplayer_guid =\n");
    EXPECT_EQ(in.controller_instance_id, first.id());
}

TEST_F(Controller, ControllersFollowConnectAndDisconnect) {
    VirtualPad first(0x0107);
    ASSERT_TRUE(first.attached());
    korvane::controller_added(b, first.index());
    ASSERT_NE(in.controller, nullptr);
    const SDL_JoystickID first_id = first.id();
    EXPECT_EQ(in.controller_instance_id, first_id);

    VirtualPad second(0x0108);
    ASSERT_TRUE(second.attached());
    korvane::controller_added(b, second.index());
    EXPECT_EQ(in.controller_instance_id, first_id);
    korvane::controller_removed(b, second.id());
    EXPECT_EQ(in.controller_instance_id, first_id);

    first.detach();
    korvane::controller_removed(b, first_id);
    EXPECT_EQ(in.controller_instance_id, second.id());

    second.detach();
    korvane::controller_removed(b, in.controller_instance_id);
    EXPECT_EQ(in.controller, nullptr);
    EXPECT_EQ(in.controller_instance_id, -1);
    korvane::controller_added(b, -1);
    EXPECT_EQ(in.controller, nullptr);
}

TEST_F(Controller, FailedRumbleFallsBackToTheHapticDeviceLookedForOnce) {
    VirtualPad pad(0x0109, /*rumble_works=*/false);
    ASSERT_TRUE(pad.attached());
    ASSERT_TRUE(korvane::open_first_game_controller(b));
    testing::internal::CaptureStderr();
    korvane::haptic_pulse(b, 100, 1.0f);
    korvane::haptic_pulse(b, 100, 0.5f);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(pad.rumbles.empty());
    EXPECT_EQ(pad.rumbles.front().low, 65535);
    EXPECT_TRUE(in.haptic_probed);
    EXPECT_EQ(count_of(log, "host_window: haptics "), 1) << log;
}

TEST_F(Controller, GyroRatesBelowTheirNoiseFloorReadZeroAndTheControllerWins) {
    kvtest::g_fake_gyro.device_present = true;
    kvtest::g_fake_gyro.device_name = "Accel Gyro";
    testing::internal::CaptureStderr();
    korvane::open_controllers(b);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("host_window: device gyro=Accel Gyro\n"), std::string::npos) << log;
    ASSERT_NE(in.device_gyro, nullptr);

    struct Case {
        float device_z;
        bool device_readable;
        bool controller;  // a controller with an enabled gyro is open
        float controller_z;
        bool controller_readable;
        float before, after;
    };
    const Case device_only[] = {
        {0.02f, true, false, 0, true, 9.0f, 0.0f},
        {0.03f, true, false, 0, true, 0.0f, 0.03f},
        {-0.025f, true, false, 0, true, 0.0f, -0.025f},
        {0.5f, false, false, 0, true, 0.25f, 0.25f},
    };
    const Case with_controller[] = {
        {0.05f, true, true, 0.03f, true, 0.0f, 0.0f},
        {0.05f, true, true, -0.04f, true, 0.0f, -0.04f},
        {0.05f, true, true, 0.9f, false, 0.0f, 0.05f},
        {0.05f, false, true, 0.9f, false, 0.125f, 0.125f},
    };
    auto run = [&](const Case& c) {
        kvtest::g_fake_gyro.device_z = c.device_z;
        kvtest::g_fake_gyro.device_readable = c.device_readable;
        kvtest::g_fake_gyro.controller_z = c.controller_z;
        kvtest::g_fake_gyro.controller_readable = c.controller_readable;
        float z = c.before;
        korvane::sample_gyro(b, &z);
        EXPECT_FLOAT_EQ(z, c.after) << "device " << c.device_z << " controller " << c.controller_z;
    };
    testing::internal::CaptureStderr();
    for (const Case& c : device_only) run(c);
    log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, "host_window: device gyro input active z=0.030 rad/s\n");

    VirtualPad pad(0x010A);
    ASSERT_TRUE(pad.attached());
    kvtest::g_fake_gyro.controller_has_gyro = true;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(korvane::open_first_game_controller(b));
    log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, "host_window: controller=Test Pad id=" + std::to_string(pad.id()) + " gyro=enabled\n");
    EXPECT_TRUE(in.controller_gyro);
    for (const Case& c : with_controller) run(c);

    korvane::close_controllers(b);
    EXPECT_EQ(kvtest::g_fake_gyro.controller_disables, 1);
    EXPECT_EQ(kvtest::g_fake_gyro.device_closes, 1);
    EXPECT_FALSE(in.controller_gyro);
    EXPECT_EQ(in.device_gyro, nullptr);

    kvtest::g_fake_gyro.device_name = nullptr;
    testing::internal::CaptureStderr();
    korvane::open_controllers(b);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("host_window: device gyro=available\n"), std::string::npos);
}

// The window's own calls, as the session and the game layer make them.
class WindowInput : public ::testing::Test {
protected:
    void SetUp() override {
        kvtest::use_dummy_sdl_drivers();
        kvtest::g_fake_gyro = {};
        kvtest::g_fake_pad_store = {};
    }
    bool open() { return window.open(1, 240, 160, "t", nullptr, false, false, false, false); }

    kvtest::TempDir dir;
    HostWindow window;
};

TEST_F(WindowInput, ClosedWindowAnswersDefaultsAndIgnoresCalls) {
    EXPECT_TRUE(window.assist_tools_enabled());
    EXPECT_EQ(window.fast_forward_multiplier(), 4);
    window.load_input_config(dir.path().c_str(), false, 9);
    window.haptic_pulse(100, 1.0f);
    korvane::host_haptic_pulse(100, 1.0f);
    EXPECT_EQ(korvane::g_haptic_window, nullptr);
    EXPECT_TRUE(window.assist_tools_enabled());
    EXPECT_EQ(window.fast_forward_multiplier(), 4);
}

TEST_F(WindowInput, LoadInputConfigFeedsTheGettersAndThePresentationSettings) {
    ASSERT_TRUE(open());
    window.load_input_config(nullptr, false, 9);
    EXPECT_TRUE(window.assist_tools_enabled());
    EXPECT_EQ(window.fast_forward_multiplier(), 4);

    kvtest::write_text(dir.file("config.ini"),
                       "[Launcher]\nassist_fast_forward_multiplier = 25\nlcd_grid = 1\nlcd_grid_strength = 70\n"
                       "lcd_ghosting = 1\npause_unfocused = 0\nfast_boot = 0\nambient_bars = 1\n");
    window.load_input_config(dir.path().c_str(), false, 3);
    EXPECT_FALSE(window.assist_tools_enabled());
    EXPECT_EQ(window.fast_forward_multiplier(), 10);
    EXPECT_TRUE(window.lcd_grid());
    EXPECT_EQ(window.lcd_grid_strength(), 70);
    EXPECT_TRUE(window.lcd_ghosting());
    EXPECT_FALSE(window.pause_unfocused());
    EXPECT_FALSE(window.fast_boot());
    EXPECT_TRUE(window.ambient_bars());

    // The setters apply; the settings menu writes what it changes.
    const std::string read = kvtest::read_text(dir.file("config.ini"));
    EXPECT_TRUE(window.set_lcd_grid(false, 20));
    EXPECT_FALSE(window.lcd_grid());
    EXPECT_EQ(kvtest::read_text(dir.file("config.ini")), read);
}

TEST_F(WindowInput, RumbleReachesTheControllerOpenedWithTheWindow) {
    VirtualPad pad(0x010B);
    ASSERT_TRUE(pad.attached());
    testing::internal::CaptureStderr();
    ASSERT_TRUE(open());
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("host_window: controller=Test Pad id=" + std::to_string(pad.id()) + " gyro=unavailable\n"),
              std::string::npos)
        << log;

    struct Case {
        int duration_ms;
        float strength;
        bool rumbles;
        Uint16 low, high;
    };
    const Case cases[] = {
        {0, 1.0f, false, 0, 0},
        {-5, 1.0f, false, 0, 0},
        {100, 2.0f, true, 65535, 39321},
        {100, 0.5f, true, 32767, 19660},
        {40, -1.0f, true, 0, 0},
    };
    for (const Case& c : cases) {
        pad.rumbles.clear();
        korvane::host_haptic_pulse(c.duration_ms, c.strength);
        ASSERT_EQ(pad.rumbles.size(), c.rumbles ? 1u : 0u) << c.duration_ms << " ms at " << c.strength;
        if (!c.rumbles) continue;
        EXPECT_EQ(pad.rumbles[0].low, c.low) << c.strength;
        EXPECT_EQ(pad.rumbles[0].high, c.high) << c.strength;
    }

    window.close();
    pad.rumbles.clear();
    korvane::host_haptic_pulse(100, 1.0f);
    EXPECT_TRUE(pad.rumbles.empty());
}

}  // namespace
