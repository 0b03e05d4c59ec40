// The SNES controller mapping and profiles in config.ini: the players'
// keys, partial and commented values, binding buttons and triggers, the
// labels, saving, deleting and applying a controller profile, and the
// players' controllers found again each frame.
#include "launcher/binds/snes_pad_map.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdio>
#include <memory>
#include <string>

#include "launcher/binds/launcher_binds.h"
#include "launcher/binds/launcher_binds_pads.h"
#include "launcher/core/launcher_input_sources.h"
#include "tests/support/test_support.h"

namespace {

constexpr char kSnesGuid[] = "03000000cccc0000cccc000033333333";

class SnesPadMap : public ::testing::Test {
protected:
    SnesPadMap() {
        model->profile = &kSystemProfileSnes;
        model->players = 8;
        launcher_binds_load(model.get(), config.c_str(), keybinds.c_str());
    }
    ~SnesPadMap() override { launcher_binds_load(nullptr, nullptr, nullptr); }
    std::string slots(int index) {
        char names[SNES_PAD_SLOTS][SNES_PAD_NAME_SIZE];
        snes_gamepad_read_config_order(index, names);
        std::string out;
        for (int i = 0; i < SNES_PAD_SLOTS; ++i) out += (i ? "," : "") + std::string(names[i]);
        return out;
    }

    kvtest::TempDir dir;
    std::string config = dir.file("config.ini");
    std::string keybinds = dir.file("keybinds.ini");
    std::unique_ptr<LauncherModel> model = std::make_unique<LauncherModel>();
};

TEST_F(SnesPadMap, PlayersReadTheirOwnKeysInAnyCase) {
    const std::string defaults = "DpadUp,DpadDown,DpadLeft,DpadRight,Back,Start,B,A,Y,X,Lb,Rb";
    struct Case {
        const char* what;
        std::string text;
        int index;
        std::string slots;
    };
    const std::string thirteen = "a1,a2,a3,a4,a5,a6,a7,a8,a9,a10,a11,a12";
    const Case cases[] = {
        {"no file", "", 0, defaults},
        {"player 1: Controls", "[GamepadMap]\nControls = A, B, X, Y\nControlsP2 = Y\n", 0,
         "A,B,X,Y,Back,Start,B,A,Y,X,Lb,Rb"},
        {"player 2: ControlsP2, lower case", "[gamepadmap]\n  controlsp2=Y , Lb\t#,Rb\r\n", 1,
         "Y,Lb,DpadLeft,DpadRight,Back,Start,B,A,Y,X,Lb,Rb"},
        {"an empty part empties its slot", "[GamepadMap]\nControls = A,,B\n", 0,
         "A,,B,DpadRight,Back,Start,B,A,Y,X,Lb,Rb"},
        {"more than twelve: the first twelve", "[GamepadMap]\nControls = " + thirteen + ", a13\n", 0, thirteen},
        {"another section", "[Other]\nControls = A\n# [GamepadMap]\n", 0, defaults},
        {"the first matching line", "[GamepadMap]\nControls = A\nControls = B\n", 0,
         "A,DpadDown,DpadLeft,DpadRight,Back,Start,B,A,Y,X,Lb,Rb"},
    };
    for (const Case& c : cases) {
        std::remove(config.c_str());
        if (!c.text.empty()) kvtest::write_text(config, c.text);
        EXPECT_EQ(slots(c.index), c.slots) << c.what;
    }
}

TEST_F(SnesPadMap, BindingButtonsAndTriggersWritesThePlayersKey) {
    kvtest::write_text(config, "[Video]\nScale = 3\n");
    struct Case {
        int button;
        int kind, code, direction;
        const char* label;          // the launcher button's label after it
        const char* slot_names;     // player 2's mapping after it
    };
    const Case cases[] = {
        {8, 2, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -1, "L1", "DpadUp,DpadDown,DpadLeft,DpadRight,Back,Start,B,A,Y,X,Lb,Rb"},
        {8, 2, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 1, "L2", "DpadUp,DpadDown,DpadLeft,DpadRight,Back,Start,B,A,Y,X,L2,Rb"},
        {4, 1, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 0, "D-Pad Left",
         "DpadUp,DpadDown,DpadLeft,DpadRight,Back,Start,DpadLeft,A,Y,X,L2,Rb"},
        {11, 0, 0, 0, "(unbound)", "DpadUp,DpadDown,DpadLeft,DpadRight,,Start,DpadLeft,A,Y,X,L2,Rb"},
        {0, 1, 99, 0, "D-Pad Up", "DpadUp,DpadDown,DpadLeft,DpadRight,,Start,DpadLeft,A,Y,X,L2,Rb"},
    };
    model->settings.player_source[1] = LAUNCHER_SOURCE_CONTROLLER;
    reload_player_display(model.get(), 2);
    for (const Case& c : cases) {
        launcher_binds_set_pad_button(model.get(), 2, c.button, c.kind, c.code, c.direction);
        EXPECT_STREQ(model->pad_text[1][c.button], c.label) << c.button;
        EXPECT_EQ(slots(1), c.slot_names) << c.button;
    }
    const std::string text = kvtest::read_text(config);
    EXPECT_EQ(text.rfind("[Video]\nScale = 3\n", 0), 0U) << text;
    EXPECT_NE(text.find("ControlsP2 = DpadUp, DpadDown"), std::string::npos) << text;
    launcher_binds_reset_player(model.get(), 2);
    EXPECT_EQ(slots(1), "DpadUp,DpadDown,DpadLeft,DpadRight,Back,Start,B,A,Y,X,Lb,Rb");
}

TEST_F(SnesPadMap, Labels) {
    const std::pair<const char*, const char*> cases[] = {
        {"lb", "L1"}, {"RB", "R1"}, {"l2", "L2"}, {"r3", "R3"}, {"BACK", "Back"}, {"dpadright", "D-Pad Right"},
        {"A", "A"},   {"", "(unbound)"}, {"SomethingMuchLongerThanThirtyOneCharacters", "SomethingMuchLongerThanThirtyOn"},
    };
    for (const auto& [name, label] : cases) {
        char out[LAUNCHER_BINDING_TEXT];
        snes_gamepad_label(name, out);
        EXPECT_STREQ(out, label) << name;
    }
}

TEST_F(SnesPadMap, ProfilesSaveDeleteAndApply) {
    launcher_model_set_source(model.get(), 0, LAUNCHER_SOURCE_CONTROLLER, 1, "Blue Pad", kSnesGuid);
    model->settings.deadzone[0] = 130;
    launcher_binds_set_pad_button(model.get(), 1, 4, 1, SDL_CONTROLLER_BUTTON_X, 0);
    launcher_binds_save_snes_gamepad(model.get(), 1);
    EXPECT_EQ(launcher_binds_snes_profile_exists(model.get(), 1), 1);
    char value[64];
    ASSERT_EQ(snes_profile_get(kSnesGuid, "deadzone", value, sizeof value), 1);
    EXPECT_STREQ(value, "100");
    launcher_binds_rename_snes_gamepad(model.get(), 1, "Mine");
    ASSERT_EQ(snes_profile_get(kSnesGuid, "NameCustom", value, sizeof value), 1);
    EXPECT_STREQ(value, "1");
    // Applied to player 3: the mapping, deadzone and name follow.
    launcher_model_set_source(model.get(), 2, LAUNCHER_SOURCE_CONTROLLER, 2, "Gamepad", kSnesGuid);
    launcher_binds_apply_snes_pad_profile(model.get(), 3);
    EXPECT_EQ(slots(2), slots(0));
    EXPECT_EQ(model->settings.deadzone[2], 100);
    EXPECT_STREQ(model->pad_name[2], "Mine");
    // Deleted, then applied: GamepadMap stays and the deadzone is 10.
    launcher_binds_delete_snes_gamepad(model.get(), 1);
    const std::string before = slots(3);
    launcher_model_set_source(model.get(), 3, LAUNCHER_SOURCE_CONTROLLER, 2, "Gamepad", kSnesGuid);
    const std::string map_before = kvtest::read_text(config);
    launcher_binds_apply_snes_pad_profile(model.get(), 4);
    EXPECT_EQ(slots(3), before);
    EXPECT_EQ(model->settings.deadzone[3], 10);
    EXPECT_EQ(launcher_binds_snes_profile_exists(model.get(), 4), 0);
    EXPECT_EQ(kvtest::read_text(config), map_before);
    // Another profile does nothing.
    model->profile = &kSystemProfileGba;
    launcher_binds_save_snes_gamepad(model.get(), 1);
    EXPECT_EQ(kvtest::read_text(config), map_before);
}

}  // namespace

namespace {

LauncherGamepadInfo snes_fake_pad(int id, const char* name, const char* guid) {
    LauncherGamepadInfo pad{};
    pad.instance_id = id;
    std::snprintf(pad.name, sizeof pad.name, "%s", name);
    std::snprintf(pad.guid, sizeof pad.guid, "%s", guid);
    return pad;
}

TEST_F(SnesPadMap, HydrationGivesControllersAndKeepsSlotsAndNames) {
    constexpr char kOtherGuid[] = "03000000dddd0000dddd000044444444";
    kvtest::write_text(config, std::string("[Controller.") + kSnesGuid + "]\nName = Named\nDeadzone = 25\n");
    LauncherGamepadInfo pads[] = {snes_fake_pad(3, "Pad C", kSnesGuid), snes_fake_pad(5, "Pad D", kOtherGuid)};
    model->players = 2;
    model->settings.player_source[0] = LAUNCHER_SOURCE_CONTROLLER;
    model->settings.player_source[1] = LAUNCHER_SOURCE_CONTROLLER;
    launcher_binds_hydrate_snes_pad_names(model.get(), pads, 2);
    EXPECT_STREQ(model->settings.player_guid[0], kSnesGuid);
    EXPECT_STREQ(model->pad_name[0], "Named") << "the profile's name";
    EXPECT_EQ(model->settings.deadzone[0], 25) << "its profile applied";
    EXPECT_STREQ(model->settings.player_guid[1], kOtherGuid);
    EXPECT_STREQ(model->pad_name[1], "Pad D");
    EXPECT_EQ(model->settings.pad_index[1], 6);
    // Replugged under a new instance id: found again by identity.
    pads[1].instance_id = 9;
    launcher_binds_hydrate_snes_pad_names(model.get(), pads, 2);
    EXPECT_EQ(model->settings.pad_index[1], 10);
    EXPECT_EQ(model->pad_device_index[1], 9);
    // Unplugged: the slot is cleared.
    launcher_binds_hydrate_snes_pad_names(model.get(), nullptr, 0);
    EXPECT_EQ(model->settings.pad_index[0], 0);
    EXPECT_EQ(model->settings.pad_index[1], 0);
}

}  // namespace
