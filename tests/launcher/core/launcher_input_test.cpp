// The launcher's game controllers on SDL's virtual joysticks: which are
// listed and kept open from poll to poll, the opened line, a saved
// controller found again, rest and the held buttons.
#include <gtest/gtest.h>

#include <SDL.h>

#include <memory>
#include <string>
#include <vector>

#include "launcher/core/launcher_input.h"
#include "tests/src/runtime/host/virtual_pad.h"
#include "tests/src/runtime/host/window_probe.h"

namespace {

using kvtest::VirtualPad;

int gamepad_lines_with(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class LauncherGamepads : public ::testing::Test {
protected:
    void SetUp() override {
        kvtest::use_dummy_sdl_drivers();
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    }
    void TearDown() override { launcher_input_shutdown(); }

    // One poll with room for `count`; its stderr in `log`.
    std::vector<LauncherGamepadInfo> poll(int count = 8) {
        std::vector<LauncherGamepadInfo> pads(8);
        testing::internal::CaptureStderr();
        const int n = launcher_input_poll(pads.data(), count, false);
        log = testing::internal::GetCapturedStderr();
        pads.resize(n);
        return pads;
    }
    std::string log;
};

TEST_F(LauncherGamepads, ControllersStayOpenWhileListedAndAreLoggedWhenOpened) {
    auto pad = std::make_unique<VirtualPad>(0x0201);
    ASSERT_TRUE(pad->attached()) << SDL_GetError();
    const std::string guid = pad->guid();
    std::vector<LauncherGamepadInfo> pads = poll();
    ASSERT_EQ(pads.size(), 1u);
    EXPECT_EQ(pads[0].instance_id, pad->id());
    EXPECT_STREQ(pads[0].name, "Test Pad");
    EXPECT_EQ(pads[0].guid, guid);
    EXPECT_EQ(pads[0].gyro_valid, 0);
    EXPECT_EQ(log.rfind("[launcher] gamepad opened: id=" + std::to_string(pad->id()) + " name=\"Test Pad\" guid=" +
                            guid + " mapping=\"",
                        0),
              0u)
        << log;
    EXPECT_EQ(gamepad_lines_with(log, "\n"), 1) << log;

    EXPECT_EQ(poll().size(), 1u);
    EXPECT_EQ(log, "") << "an open controller is not opened again";
    pad->set_button(SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_EQ(launcher_input_gamepad_button_mask(pads[0].instance_id), 1u);

    // Unplugged: the next poll closes it; plugged back, it opens again.
    const SDL_JoystickID old_id = pad->id();
    pad.reset();
    EXPECT_EQ(poll().size(), 0u);
    EXPECT_EQ(launcher_input_gamepad_button_mask(old_id), 0u);
    pad = std::make_unique<VirtualPad>(0x0201);
    pads = poll();
    ASSERT_EQ(pads.size(), 1u);
    EXPECT_NE(pads[0].instance_id, old_id);
    EXPECT_EQ(gamepad_lines_with(log, "[launcher] gamepad opened: "), 1) << log;

    // The saved GUID finds the controller under its new id.
    EXPECT_EQ(launcher_input_find_selected_pad(pads.data(), 1, old_id, guid.c_str()), 0);
    EXPECT_EQ(launcher_input_find_selected_pad(pads.data(), 1, old_id, ""), -1);
    EXPECT_EQ(launcher_input_find_selected_pad(pads.data(), 1, pads[0].instance_id, nullptr), 0);
}

TEST_F(LauncherGamepads, FindingASavedControllerPrefersIdAndGuidTogether) {
    LauncherGamepadInfo pads[3] = {{4, "one", "aaaa", 0, 0}, {5, "two", "bbbb", 0, 0}, {6, "three", "bbbb", 0, 0}};
    struct Case {
        std::int32_t id;
        const char* guid;
        int index;
    };
    const Case cases[] = {
        {6, "bbbb", 2}, {9, "bbbb", 1}, {4, "bbbb", 1}, {5, nullptr, 1}, {5, "", 1}, {9, "", -1}, {4, "cccc", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(launcher_input_find_selected_pad(pads, 3, c.id, c.guid), c.index)
            << c.id << " " << (c.guid ? c.guid : "null");
    }
    EXPECT_EQ(launcher_input_find_selected_pad(nullptr, 3, 4, "aaaa"), -1);
    EXPECT_EQ(launcher_input_find_selected_pad(pads, 0, 4, "aaaa"), -1);
}

TEST_F(LauncherGamepads, APollListsAtMostItsCountAndClosesTheRest) {
    std::vector<std::unique_ptr<VirtualPad>> attached;
    for (Uint16 product = 0x0301; product <= 0x0305; ++product) {
        attached.push_back(std::make_unique<VirtualPad>(product));
        ASSERT_TRUE(attached.back()->attached()) << SDL_GetError();
    }
    ASSERT_EQ(poll(5).size(), 5u);
    EXPECT_EQ(gamepad_lines_with(log, "[launcher] gamepad opened: "), 5) << log;
    for (const auto& pad : attached) pad->set_button(SDL_CONTROLLER_BUTTON_B, true);
    EXPECT_EQ(launcher_input_gamepad_button_mask(attached[4]->id()), 2u);

    std::vector<LauncherGamepadInfo> pads(8);
    pads[3].instance_id = 77;
    EXPECT_EQ(launcher_input_poll(pads.data(), 3, true), 3);
    EXPECT_EQ(pads[3].instance_id, 77) << "entries past the count are not touched";
    for (size_t i = 0; i < attached.size(); ++i) {
        if (i < 3) {
            EXPECT_EQ(pads[i].instance_id, attached[i]->id()) << i;
        }
        EXPECT_EQ(launcher_input_gamepad_button_mask(attached[i]->id()), i < 3 ? 2u : 0u) << i;
    }
    EXPECT_EQ(launcher_input_poll(pads.data(), 0, false), 0);
    EXPECT_EQ(launcher_input_poll(nullptr, 3, false), 0);
    EXPECT_EQ(poll(20).size(), 5u);

    launcher_input_shutdown();
    EXPECT_EQ(launcher_input_gamepad_button_mask(attached[0]->id()), 0u);
}

TEST_F(LauncherGamepads, RestAndTheButtonMask) {
    VirtualPad pad(0x0401);
    ASSERT_TRUE(pad.attached()) << SDL_GetError();
    EXPECT_TRUE(launcher_input_gamepad_at_rest(pad.id())) << "not open yet";
    ASSERT_EQ(poll().size(), 1u);
    pad.release_all();
    EXPECT_TRUE(launcher_input_gamepad_at_rest(pad.id()));
    EXPECT_EQ(launcher_input_gamepad_button_mask(pad.id()), 0u);

    const std::pair<Sint16, bool> axes[] = {{8000, false}, {7999, true}, {-7999, true}, {-8000, false}};
    for (const auto& [value, rest] : axes) {
        pad.set_axis(SDL_CONTROLLER_AXIS_RIGHTY, value);
        EXPECT_EQ(launcher_input_gamepad_at_rest(pad.id()), rest) << value;
    }
    pad.release_all();
    pad.set_axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    EXPECT_FALSE(launcher_input_gamepad_at_rest(pad.id())) << "a pulled trigger";
    pad.release_all();

    const SDL_GameControllerButton held[] = {SDL_CONTROLLER_BUTTON_X, SDL_CONTROLLER_BUTTON_START,
                                             SDL_CONTROLLER_BUTTON_DPAD_RIGHT};
    for (SDL_GameControllerButton button : held) pad.set_button(button, true);
    EXPECT_EQ(launcher_input_gamepad_button_mask(pad.id()), (1u << 2) | (1u << 6) | (1u << 14));
    EXPECT_FALSE(launcher_input_gamepad_at_rest(pad.id()));
    EXPECT_EQ(launcher_input_gamepad_button_mask(pad.id() + 100), 0u);
    EXPECT_TRUE(launcher_input_gamepad_at_rest(pad.id() + 100));
}

}  // namespace
