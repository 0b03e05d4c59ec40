// The launcher bindings over small models: the [KeyMap] hotkey labels read
// at load and hotkeys written after a capture; GBA and generic keys written
// to keybinds.ini at the key-binding path; player 1's controller mapping in
// input.ini beside it; Reset to Defaults; the labels' text rule; failed
// writes in the status text; and the game window reading, in the same
// process, what the launcher bound.
#include "launcher/binds/launcher_binds.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <filesystem>
#include <memory>
#include <string>

#include "launcher/binds/keymap.h"
#include "launcher/binds/launcher_binds_pads.h"
#include "launcher/binds/pad_binds.h"
#include "launcher/core/launcher_i18n.h"
#include "launcher/core/launcher_input_sources.h"
#include "launcher/core/launcher_password.h"
#include "src/runtime/host/host_input.h"
#include "src/runtime/host/host_window_backend.h"
#include "tests/src/runtime/host/virtual_pad.h"
#include "tests/src/runtime/host/window_probe.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

constexpr char kBindsGuid[] = "030000005e0400008e02000010010000";
constexpr char kSaveFailed[] = "Could not save the binding.";

// The text of one section of an INI file (its lines after the header, up to
// the next header).
std::string binds_section(const std::string& text, const std::string& header) {
    const size_t at = text.find(header + "\n");
    if (at == std::string::npos) return "(no " + header + ")";
    const size_t start = at + header.size() + 1;
    const size_t end = text.find("\n[", start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end + 1 - start);
}

class LauncherBinds : public ::testing::Test {
protected:
    LauncherBinds() {
        model->profile = &kSystemProfileGba;
        model->assist_count = 2;
    }
    ~LauncherBinds() override { launcher_binds_load(nullptr, nullptr, nullptr); }

    // Loads with config.ini and keybinds.ini in the test's folder.
    void load() { launcher_binds_load(model.get(), config.c_str(), keybinds.c_str()); }
    void on_gamepad(const char* guid = kBindsGuid) {
        launcher_model_set_source(model.get(), 0, LAUNCHER_SOURCE_CONTROLLER, 3, "Test Pad", guid);
    }
    std::string hotkey(int i) const { return model->hotkey_text[i]; }

    kvtest::TempDir dir;
    std::string config = dir.file("config.ini");
    std::string keybinds = dir.file("keybinds.ini");
    std::string input = dir.file("input.ini");
    std::unique_ptr<LauncherModel> model = std::make_unique<LauncherModel>();
};

TEST_F(LauncherBinds, KeyMapLabelsComeFromTheFileOverTheDefaults) {
    struct Case {
        const char* name;
        std::string text;
        int hotkey;
        const char* label;
    };
    const std::string long_value(40, 'k');
    const Case cases[] = {
        {"comment lines and 'none'", "[KeyMap]\n; Pause = F6\nPause = none\n  # Pause = F7\n", 2, "(unbound)"},
        {"a '#' in a value", "[KeyMap]\nPause = Keypad #\n", 2, "Keypad #"},
        {"a plain key", "[KeyMap]\nTurbo = Tab\n", 4, "Tab"},
        {"an empty value", "[KeyMap]\nTurbo =\n", 4, "(unbound)"},
        {"'(UNBOUND)' in any case", "[keymap]\n\tturbo\t=  (UNBOUND)  \r\n", 4, "(unbound)"},
        {"a line before any header", "Turbo = F2\n[KeyMap]\n", 4, "Tab"},
        {"another section", "[Launcher]\nTurbo = F2\n[KeyMap ]\nTurbo = F3\n", 4, "Tab"},
        {"the later line wins", "[KeyMap]\nReset = F1\nreset = Ctrl+Alt+Delete\n", 1, "Ctrl+Alt+Delete"},
        {"a value cut to 31", "[KeyMap]\nWindowBigger = " + long_value + "\n", 5, "kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk"},
        {"no file: the default", "", 19, "Shift+F5"},
        {"a hotkey without a default", "[KeyMap]\nTurbo = T\n", 11, ""},
        {"junk, lines without '=', unknown keys and a huge line",
         std::string("\x01\xfe\n[KeyMap]\nQuickSave\nNope = 1\n=F4\n") + std::string(100000, 'x') + "\nTurbo = G\n", 18,
         "F5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(config);
        if (!c.text.empty()) kvtest::write_text(config, c.text);
        load();
        EXPECT_EQ(hotkey(c.hotkey), c.label);
        EXPECT_EQ(hotkey(0), "Alt+Return") << "hotkeys the file does not name keep their defaults";
    }

    // A settings file that cannot be read leaves every default.
    fs::remove(config);
    fs::create_directory(config);
    load();
    EXPECT_EQ(hotkey(4), "Tab");
    EXPECT_EQ(hotkey(7), "Keypad +");
}

TEST_F(LauncherBinds, HotkeyCapturesWriteOneLineOfTheKeyMap) {
    struct Case {
        int hotkey, keycode, modifiers;
        const char* line;
        const char* label;
    };
    const Case cases[] = {
        {1, SDLK_F1, KMOD_LCTRL | KMOD_RSHIFT, "Reset = Ctrl+Shift+F1", "Ctrl+Shift+F1"},
        {0, SDLK_RETURN, KMOD_RALT | KMOD_LGUI | KMOD_NUM | KMOD_CAPS, "Fullscreen = Alt+Return", "Alt+Return"},
        {9, 0, KMOD_CTRL, "DisplayPerf = None", "(unbound)"},
        {4, SDL_SCANCODE_TO_KEYCODE(static_cast<SDL_Scancode>(511)), KMOD_SHIFT, "Turbo = None", "(unbound)"},
        {7, SDLK_KP_PLUS, KMOD_CTRL | KMOD_ALT | KMOD_SHIFT, "VolumeUp = Ctrl+Alt+Shift+Keypad +",
         "Ctrl+Alt+Shift+Keypad +"},
        {8, SDLK_KP_HASH, 0, "VolumeDown = Keypad #", "Keypad #"},
        {2, SDLK_HASH, KMOD_SHIFT, "Pause = Shift+#", "Shift+#"},
    };
    // Each key is set directly under the section's header, as every write
    // of config.ini does; comments and the lines of other keys stay.
    kvtest::write_text(config, "[Launcher]\nscale = 2\n\n[KeyMap]\n; mine\nPause = P\nOther = F9 # kept\n");
    load();
    std::string keys;
    for (const Case& c : cases) {
        launcher_binds_set_hotkey(model.get(), c.hotkey, c.keycode, c.modifiers);
        if (c.hotkey != 2) keys = std::string(c.line) + "\n" + keys;
        EXPECT_EQ(hotkey(c.hotkey), c.label) << c.line;
    }
    const std::string expected = "[Launcher]\nscale = 2\n\n[KeyMap]\nPause = Shift+#\n" + keys + "; mine\nOther = F9 # kept\n";
    EXPECT_EQ(kvtest::read_text(config), expected);

    // Out of range: nothing.
    launcher_binds_set_hotkey(model.get(), 20, SDLK_a, 0);
    launcher_binds_set_hotkey(model.get(), -1, SDLK_a, 0);
    EXPECT_EQ(kvtest::read_text(config), expected);

    // The next launcher run shows what was written.
    auto again = std::make_unique<LauncherModel>();
    again->profile = &kSystemProfileGba;
    launcher_binds_load(again.get(), config.c_str(), keybinds.c_str());
    for (const Case& c : cases) EXPECT_STREQ(again->hotkey_text[c.hotkey], c.label) << c.line;
    EXPECT_STREQ(model->status_text, "");
}

// The caller's path strings may change or end once the load returns: every
// later write still goes to the files named at load, and nothing reads the
// caller's storage again (the sanitizer build sees any read of it).
TEST_F(LauncherBinds, PathsOutliveTheCallersStrings) {
    auto given_config = std::make_unique<std::string>(config);
    auto given_keys = std::make_unique<std::string>(keybinds);
    launcher_binds_load(model.get(), given_config->c_str(), given_keys->c_str());
    given_config->back() = 'x';
    given_keys->back() = 'x';
    const std::string before = kvtest::read_text(keybinds);
    launcher_binds_set_button(model.get(), 1, 0, SDL_SCANCODE_K);
    launcher_binds_set_hotkey(model.get(), 4, SDLK_F2, 0);
    EXPECT_NE(kvtest::read_text(keybinds), before);
    EXPECT_NE(kvtest::read_text(config).find("Turbo = F2\n"), std::string::npos);
    EXPECT_FALSE(kvtest::file_exists(*given_keys));
    EXPECT_FALSE(kvtest::file_exists(*given_config));

    given_config.reset();
    given_keys.reset();
    const std::string written = kvtest::read_text(keybinds);
    launcher_binds_set_button(model.get(), 1, 1, SDL_SCANCODE_J);
    EXPECT_NE(kvtest::read_text(keybinds), written);
    EXPECT_EQ(launcher_binds_psx_known_count(), 0);
    launcher_binds_set_hotkey(model.get(), 5, SDLK_F3, 0);
    EXPECT_NE(kvtest::read_text(config).find("WindowBigger = F3\n"), std::string::npos);
    EXPECT_STREQ(model->status_text, "");
}

TEST_F(LauncherBinds, AssistKeysAreWrittenForThePlayStationProfileOnly) {
    load();
    model->settings.assist_keys[0] = 77;
    launcher_binds_set_assist_key(model.get(), 0, SDL_SCANCODE_F3);
    EXPECT_FALSE(kvtest::file_exists(config)) << "GBA: config.ini untouched";
    EXPECT_EQ(model->settings.assist_keys[0], 77) << "GBA: the model untouched";

    model->profile = &kSystemProfilePsx;
    kvtest::write_text(config, "[KeyMap]\nTurbo = Q\nTurboToggle = Ctrl+T\n");
    load();
    EXPECT_EQ(model->settings.assist_keys[0], SDL_SCANCODE_F8) << "the default, in the live keys";
    EXPECT_EQ(model->assist_default_keys[1], SDL_SCANCODE_F7) << "and in the defaults";
    EXPECT_EQ(model->settings.assist_keys[2], 0) << "beyond the assist count";
    launcher_binds_set_assist_key(model.get(), 1, SDL_SCANCODE_F3);
    launcher_binds_set_assist_key(model.get(), 0, -5);
    launcher_binds_set_assist_key(model.get(), 2, SDL_SCANCODE_F4);  // not below the assist count
    EXPECT_EQ(kvtest::read_text(config), "[KeyMap]\nRewind = None\nSaveStateMenu = F3\nTurbo = Q\nTurboToggle = Ctrl+T\n");
    EXPECT_EQ(model->settings.assist_keys[0], -5);
    EXPECT_EQ(model->settings.assist_keys[1], SDL_SCANCODE_F3);

    model->assist_count = 4;
    load();
    EXPECT_EQ(model->settings.assist_keys[2], SDL_SCANCODE_Q);
    EXPECT_EQ(model->settings.assist_keys[3], 0) << "a chord is no assist key";
}

TEST(LauncherBindsLabels, CodesAndNamesFollowOneRule) {
    const std::pair<int, const char*> codes[] = {
        {0, "(unbound)"},       {513, "Mouse1"}, {515, "Mouse3"},    {517, "Mouse5"},
        {SDL_SCANCODE_RSHIFT, "Right Shift"}, {511, "(unbound)"}, {518, "(unbound)"}, {-4, "(unbound)"},
        {SDL_NUM_SCANCODES, "(unbound)"},
    };
    for (const auto& [code, label] : codes) {
        char cell[LAUNCHER_BINDING_TEXT] = "untouched";
        launcher_binds_key_label(code, cell);
        EXPECT_STREQ(cell, label) << code;
    }
    const std::pair<std::string, std::string> names[] = {
        {std::string(40, 'n'), std::string(31, 'n')}, {"", "(unbound)"}, {"Keypad +", "Keypad +"}};
    for (const auto& [name, label] : names) {
        char cell[LAUNCHER_BINDING_TEXT] = "untouched";
        launcher_binds_name_label(name.c_str(), cell);
        EXPECT_EQ(cell, label);
    }
    char cell[LAUNCHER_BINDING_TEXT] = "untouched";
    launcher_binds_name_label(nullptr, cell);
    EXPECT_STREQ(cell, "(unbound)");
}

TEST_F(LauncherBinds, KeysAreWrittenToKeybindsAtTheKeyBindingPath) {
    struct Case {
        const LauncherSystemProfile* profile;
        int player, button;
        const char* header;
        const char* line;  // nullptr: nothing written
    };
    const Case cases[] = {
        {&kSystemProfileGba, 2, 7, "[player2]", "r       = K"},
        {&kSystemProfileGba, 1, 9, "[player1]", "select  = K"},
        {&kSystemProfileGba, 8, 0, "[player8]", "up      = K"},
        {&kSystemProfileGba, 1, 10, "[player1]", nullptr},
        {&kSystemProfileGba, 9, 0, "[player1]", nullptr},
        {&kSystemProfileGba, 0, 0, "[player1]", nullptr},
        {&kSystemProfileSnes, 1, 6, "[player1]", "x       = K"},
        {&kSystemProfileSnes, 2, 2, "[player2]", "left    = K"},
        {&kSystemProfileSnes, 3, 11, "[player3]", "select  = K"},
        {&kSystemProfileSnes, 1, 12, "[player1]", nullptr},
        {nullptr, 1, 8, "[player1]", "l       = K"},
    };
    // The key-binding path's folder decides where keybinds.ini lies.
    fs::create_directory(dir.file("sub"));
    keybinds = dir.file("sub/keybinds.ini");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.profile ? c.profile->id : "no profile") + " player " + std::to_string(c.player) +
                     " button " + std::to_string(c.button));
        model->profile = c.profile;
        fs::remove(keybinds);
        load();
        ASSERT_TRUE(kvtest::file_exists(keybinds));
        const std::string before = kvtest::read_text(keybinds);
        launcher_binds_set_button(model.get(), c.player, c.button, SDL_SCANCODE_K);
        const std::string after = kvtest::read_text(keybinds);
        if (c.line == nullptr) {
            EXPECT_EQ(after, before);
            continue;
        }
        EXPECT_NE(binds_section(after, c.header).find(std::string(c.line) + "\n"), std::string::npos) << after;
        EXPECT_STREQ(model->key_text[c.player - 1][c.button], "K");
    }
    EXPECT_FALSE(kvtest::file_exists(dir.file("keybinds.ini")));
}

TEST_F(LauncherBinds, LabelsShowTheStoresBindingsAtLoad) {
    kvtest::write_text(keybinds, "[player1]\nup = W\nselect = None\nr = Mouse3\n[player2]\nb = Keypad 2\n");
    kvtest::write_text(input, std::string("[mapping.") + kBindsGuid + "]\nb = y\nstart_alt = righty+\n");
    on_gamepad();
    load();
    EXPECT_STREQ(model->key_text[0][0], "W");
    EXPECT_STREQ(model->key_text[0][1], "Down") << "a default";
    EXPECT_STREQ(model->key_text[0][9], "(unbound)");
    EXPECT_STREQ(model->key_text[0][4], "X") << "A's default key";
    EXPECT_STREQ(model->key_text[1][5], "Keypad 2");
    EXPECT_STREQ(model->key_text[2][0], "(unbound)") << "players 3..8 start unbound";
    EXPECT_STREQ(model->pad_text[0][5], "y");
    EXPECT_STREQ(model->pad_text[0][4], "a") << "the record's default";
    EXPECT_STREQ(model->pad_alt_text[0][8], "righty+");
    EXPECT_STREQ(model->pad_alt_text[0][0], "(unbound)");

    // Off the gamepad, player 1's controller labels are the default mapping's.
    launcher_model_set_source(model.get(), 0, LAUNCHER_SOURCE_KEYBOARD, 0, nullptr, nullptr);
    launcher_binds_refresh(model.get());
    EXPECT_STREQ(model->pad_text[0][5], "b");
    EXPECT_STREQ(model->pad_alt_text[0][8], "(unbound)");
}

TEST_F(LauncherBinds, ControllerCapturesBindPlayerOneOnAGamepadOnly) {
    on_gamepad();
    load();
    // The alternate slot of Right.
    launcher_binds_set_pad_button_slot(model.get(), 1, 3, 1, 1, SDL_CONTROLLER_BUTTON_X, 0);
    const std::string bound = kvtest::read_text(input);
    const std::string profile = binds_section(bound, std::string("[mapping.") + kBindsGuid + "]");
    EXPECT_NE(profile.find("right_alt   = x\n"), std::string::npos) << bound;
    EXPECT_NE(profile.find("right       = dpright\n"), std::string::npos) << bound;
    EXPECT_NE(binds_section(bound, "[gamepads]").find("Test Pad"), std::string::npos) << "the pad is remembered";
    EXPECT_STREQ(model->pad_alt_text[0][3], "x");
    EXPECT_STREQ(model->pad_text[0][3], "dpright");
    // The primary slot, through the call without a slot; an axis.
    launcher_binds_set_pad_button(model.get(), 1, 8, 2, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 1);
    EXPECT_STREQ(model->pad_text[0][8], "lefttrigger+");

    struct Refused {
        const char* name;
        int player, action, slot;
    };
    const Refused refused[] = {
        {"player 2", 2, 3, 1}, {"action 10", 1, 10, 0}, {"action -1", 1, -1, 0}, {"slot 2", 1, 3, 2},
    };
    const std::string before = kvtest::read_text(input);
    for (const Refused& r : refused) {
        launcher_binds_set_pad_button_slot(model.get(), r.player, r.action, r.slot, 1, SDL_CONTROLLER_BUTTON_Y, 0);
        EXPECT_EQ(kvtest::read_text(input), before) << r.name;
    }
    EXPECT_STREQ(model->pad_alt_text[0][3], "x");
    EXPECT_STREQ(model->pad_text[1][3], "");

    // Player 1 on the keyboard, or on a gamepad without an identity: nothing.
    for (const int source : {LAUNCHER_SOURCE_KEYBOARD, LAUNCHER_SOURCE_CONTROLLER}) {
        launcher_model_set_source(model.get(), 0, source, 0, "Pad", "");
        launcher_binds_set_pad_button_slot(model.get(), 1, 0, 0, 1, SDL_CONTROLLER_BUTTON_Y, 0);
        EXPECT_EQ(kvtest::read_text(input), before) << source;
    }
}

TEST_F(LauncherBinds, ResetToDefaultsTouchesOnlyTheSourcesStore) {
    on_gamepad();
    load();
    launcher_binds_set_button(model.get(), 1, 4, SDL_SCANCODE_K);
    launcher_binds_set_pad_button(model.get(), 1, 4, 1, SDL_CONTROLLER_BUTTON_Y, 0);
    ASSERT_STREQ(model->pad_text[0][4], "y");

    // On the gamepad: its mapping only.
    const std::string keys = kvtest::read_text(keybinds);
    launcher_binds_reset_player(model.get(), 1);
    EXPECT_EQ(kvtest::read_text(keybinds), keys);
    EXPECT_STREQ(model->key_text[0][4], "K");
    EXPECT_STREQ(model->pad_text[0][4], "a");
    EXPECT_NE(binds_section(kvtest::read_text(input), std::string("[mapping.") + kBindsGuid + "]").find("a           = a\n"),
              std::string::npos);

    // On the keyboard: the keys only.
    launcher_binds_set_pad_button(model.get(), 1, 4, 1, SDL_CONTROLLER_BUTTON_Y, 0);
    launcher_model_set_source(model.get(), 0, LAUNCHER_SOURCE_KEYBOARD, 0, nullptr, nullptr);
    const std::string pads = kvtest::read_text(input);
    launcher_binds_reset_player(model.get(), 1);
    EXPECT_EQ(kvtest::read_text(input), pads);
    EXPECT_STREQ(model->key_text[0][4], "X");
    EXPECT_NE(binds_section(kvtest::read_text(keybinds), "[player1]").find("a       = X\n"), std::string::npos);

    // Player 2 resets its keys whatever player 1 uses; player 9 nothing.
    on_gamepad();
    launcher_binds_set_button(model.get(), 2, 0, SDL_SCANCODE_K);
    launcher_binds_reset_player(model.get(), 2);
    EXPECT_STREQ(model->key_text[1][0], "Up");
    const std::string after = kvtest::read_text(keybinds);
    launcher_binds_reset_player(model.get(), 9);
    EXPECT_EQ(kvtest::read_text(keybinds), after);
}

TEST_F(LauncherBinds, InputIniLiesBesideTheKeyBindingPath) {
    const fs::path previous = fs::current_path();
    kvtest::TempDir working;
    fs::current_path(working.path());
    fs::create_directory(dir.file("sub"));
    struct Case {
        const char* name;
        std::string keybinds;  // "(null)": none given
        std::string input;
    };
    const Case cases[] = {
        {"a folder", dir.file("sub/keys.ini"), dir.file("sub/input.ini")},
        {"a bare name", "keybinds.ini", working.file("input.ini")},
        {"no path", "(null)", working.file("input.ini")},
        {"an empty path", "", working.file("input.ini")},
    };
    on_gamepad();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(c.input);
        const bool null = c.keybinds == "(null)";
        launcher_binds_load(model.get(), config.c_str(), null ? nullptr : c.keybinds.c_str());
        launcher_binds_set_pad_button(model.get(), 1, 0, 1, SDL_CONTROLLER_BUTTON_Y, 0);
        EXPECT_NE(kvtest::read_text(c.input).find("up          = y\n"), std::string::npos);
    }
    EXPECT_TRUE(kvtest::file_exists(working.file("keybinds.ini"))) << "keybinds.ini in the working folder too";
    EXPECT_TRUE(kvtest::file_exists(dir.file("sub/keybinds.ini")));
    launcher_binds_load(nullptr, nullptr, nullptr);
    fs::current_path(previous);
}

TEST_F(LauncherBinds, AFailedWriteIsReportedAndTheLabelStillChanges) {
    on_gamepad();
    load();
    struct Case {
        const char* name;
        std::string blocked;  // a folder stands in this file's place
        void (*change)(LauncherModel*);
        const char* (*label)(const LauncherModel*);
        const char* expect;
    };
    const Case cases[] = {
        {"keybinds.ini", keybinds, [](LauncherModel* m) { launcher_binds_set_button(m, 1, 0, SDL_SCANCODE_K); },
         [](const LauncherModel* m) -> const char* { return m->key_text[0][0]; }, "K"},
        {"config.ini", config, [](LauncherModel* m) { launcher_binds_set_hotkey(m, 4, SDLK_g, 0); },
         [](const LauncherModel* m) -> const char* { return m->hotkey_text[4]; }, "G"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(c.blocked);
        fs::create_directory(c.blocked);
        testing::internal::CaptureStderr();
        c.change(model.get());
        testing::internal::GetCapturedStderr();
        EXPECT_STREQ(model->status_text, kSaveFailed);
        EXPECT_STREQ(c.label(model.get()), c.expect);
        EXPECT_TRUE(fs::is_directory(c.blocked));
        // Once the file can be written again, the next change clears the message.
        fs::remove(c.blocked);
        testing::internal::CaptureStdout();
        c.change(model.get());
        testing::internal::GetCapturedStdout();
        EXPECT_STREQ(model->status_text, "");
    }
    // Another message in the status text is not taken away.
    snprintf(model->status_text, sizeof model->status_text, "Mods refreshed.");
    launcher_binds_set_hotkey(model.get(), 4, SDLK_h, 0);
    EXPECT_STREQ(model->status_text, "Mods refreshed.");
    // The pages draw the message in the launcher's language.
    launcher_i18n_set_language("de");
    EXPECT_STREQ(launcher_i18n_text(kSaveFailed), "Die Belegung konnte nicht gespeichert werden.");
    launcher_i18n_set_language(nullptr);
}

// The other consoles' profiles keep their keys in their own stores: they
// reach neither the GBA controller mapping nor the settings file, and their
// labels come from their own defaults.
TEST_F(LauncherBinds, OtherProfilesNeverReachTheGbaStores) {
    const LauncherSystemProfile* const profiles[] = {&kSystemProfilePsx,     &kSystemProfileN64, &kSystemProfileNes,
                                                     &kSystemProfileGenesis, &kSystemProfileGb,  &kSystemProfileGbc};
    on_gamepad();
    for (const LauncherSystemProfile* profile : profiles) {
        SCOPED_TRACE(profile->id);
        model->profile = profile;
        const bool nes = profile == &kSystemProfileNes;
        snprintf(model->key_text[0][0], LAUNCHER_BINDING_TEXT, "stale");
        snprintf(model->camera_text[0], LAUNCHER_BINDING_TEXT, "stale");
        load();
        EXPECT_STREQ(model->key_text[0][0], profile == &kSystemProfileN64 ? "X" : "Up");
        EXPECT_STREQ(model->camera_text[0], nes ? "Keypad 8" : "stale") << "camera labels: NES only";
        launcher_binds_set_button(model.get(), 1, 0, SDL_SCANCODE_K);
        launcher_binds_set_button_slot(model.get(), 1, 1, 1, SDL_SCANCODE_J);
        launcher_binds_set_pad_button_slot(model.get(), 1, 0, 0, 1, SDL_CONTROLLER_BUTTON_Y, 0);
        launcher_binds_set_field(model.get(), 1, 0, 0, 1, SDL_SCANCODE_K);
        launcher_binds_reset_player(model.get(), 1);
        launcher_binds_set_camera(model.get(), 0, SDL_SCANCODE_K);
        launcher_binds_set_zapper(model.get(), 0, 1);
        EXPECT_STREQ(model->camera_text[0], nes ? "K" : "stale");
        if (profile == &kSystemProfilePsx || profile == &kSystemProfileN64) {
            // Their own controller store lies in input.ini too, without the GBA rows.
            EXPECT_EQ(kvtest::read_text(input).find("select_alt"), std::string::npos);
            fs::remove(input);
        } else {
            EXPECT_FALSE(kvtest::file_exists(input));
        }
        EXPECT_FALSE(kvtest::file_exists(config));
        EXPECT_STREQ(model->status_text, "");
    }
}

// The launcher's run and then the session's window, in one process: what the
// launcher bound is what the window reads from the same folder.
TEST_F(LauncherBinds, TheGameWindowReadsWhatTheLauncherBound) {
    kvtest::use_dummy_sdl_drivers();
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    kvtest::VirtualPad pad(0x0515);
    ASSERT_TRUE(pad.attached()) << SDL_GetError();
    const std::string guid = pad.guid();

    on_gamepad(guid.c_str());
    load();
    launcher_binds_set_button(model.get(), 1, 4, SDL_SCANCODE_K);                    // A
    launcher_binds_set_button(model.get(), 1, 7, SDL_SCANCODE_SEMICOLON);            // R
    launcher_binds_set_pad_button(model.get(), 1, 5, 1, SDL_CONTROLLER_BUTTON_Y, 0);  // B
    launcher_binds_set_pad_button_slot(model.get(), 1, 8, 1, 2, SDL_CONTROLLER_AXIS_RIGHTY, -1);  // Start's second
    launcher_binds_set_hotkey(model.get(), 4, SDLK_g, KMOD_LCTRL);                 // Turbo
    launcher_binds_set_hotkey(model.get(), 9, 0, 0);                               // DisplayPerf unbound
    ASSERT_STREQ(model->status_text, "");

    auto backend = std::make_unique<korvane::HostWindow::Backend>();
    korvane::fill_input_defaults(*backend);
    korvane::load_input_config(*backend, dir.path().c_str(), true, 4, nullptr, nullptr);
    const korvane::HostInputState& in = backend->input;
    ASSERT_NE(in.controller, nullptr);
    EXPECT_EQ(in.key_scancodes[0], SDL_SCANCODE_K) << "A";
    EXPECT_EQ(in.key_scancodes[8], SDL_SCANCODE_SEMICOLON) << "R";
    EXPECT_EQ(in.key_scancodes[1], SDL_SCANCODE_Z) << "B keeps its default";
    EXPECT_EQ(in.pad_button[5], SDL_CONTROLLER_BUTTON_Y);
    EXPECT_EQ(in.pad_axis[18], SDL_CONTROLLER_AXIS_RIGHTY);
    EXPECT_EQ(in.pad_axis_direction[18], -1);
    EXPECT_EQ(in.pad_button[4], SDL_CONTROLLER_BUTTON_A) << "A keeps the pad's default";
    EXPECT_EQ(in.hotkeys[korvane::kHotkeyTurbo].keycode, SDLK_g);
    EXPECT_EQ(in.hotkeys[korvane::kHotkeyTurbo].modifiers, KMOD_CTRL);
    EXPECT_EQ(in.hotkeys[korvane::kHotkeyDisplayPerf].keycode, 0);
    EXPECT_EQ(in.hotkeys[korvane::kHotkeyFullscreen].keycode, SDLK_RETURN) << "untouched: the window's default";
    korvane::close_controllers(*backend);
}

}  // namespace

namespace {

// The NES light-gun switches of a host that keeps no bindings in the
// settings block go to the NES store's "[zapper]" section.
TEST_F(LauncherBinds, ZapperTogglesWriteTheNesStore) {
    model->profile = &kSystemProfileNes;
    model->zapper_offered = 1;
    load();
    model->zapper_mouse = 1;
    model->zapper_crosshair = 1;
    launcher_model_toggle_zapper_crosshair(model.get());
    const std::string text = kvtest::read_text(keybinds);
    EXPECT_NE(text.find("mouse = true\n"), std::string::npos) << text;
    EXPECT_NE(text.find("crosshair = false\n"), std::string::npos) << text;
    EXPECT_EQ(model->settings.zapper_crosshair, 0) << "the settings block is the other hosts' place";
    EXPECT_STREQ(model->status_text, "");
}

}  // namespace
