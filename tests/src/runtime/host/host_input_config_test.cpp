// The window's keyboard bindings, hotkeys and assist shortcuts: their
// defaults, the hotkey texts, and what load_input_config reads from the
// launcher's files.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "src/runtime/host/host_input.h"
#include "src/runtime/host/host_window_backend.h"
#include "tests/support/test_support.h"

namespace {

using korvane::HostWindow;
using korvane::parse_hotkey;

constexpr u64 kCtrl = u64{KMOD_CTRL} << 32;
constexpr u64 kAlt = u64{KMOD_ALT} << 32;
constexpr u64 kShift = u64{KMOD_SHIFT} << 32;

TEST(HotkeyText, PrefixesAreExactAndTheKeyNameIsSdls) {
    const std::pair<const char*, u64> cases[] = {
        {"", 0},
        {nullptr, 0},
        {"Alt+Return", SDLK_RETURN | kAlt},
        {"Shift+P", SDLK_p | kShift},
        {"Tab", SDLK_TAB},
        {"tab", SDLK_TAB},
        {"F", SDLK_f},
        {"Ctrl+Shift+F", SDLK_f | kCtrl | kShift},
        {"Shift+Alt+Ctrl+F10", SDLK_F10 | kCtrl | kAlt | kShift},
        {"Alt+Alt+Left", SDLK_LEFT | kAlt},
        {"ctrl+F", 0},  // a lower-case prefix is part of the key name
        {"Ctrl+", 0},
        {"Ctrl+None", 0},
        {"None", 0},
        {"(unbound)", 0},
        {"Right Shift", SDLK_RSHIFT},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(parse_hotkey(text), expected) << (text ? text : "null");
    }
}

TEST(ControllerLabels, AxisBindingsCarryTheirSign) {
    struct Case {
        const char* label;
        int button, axis, direction;
    };
    const Case cases[] = {
        {"a", SDL_CONTROLLER_BUTTON_A, -1, 0},
        {"dpup", SDL_CONTROLLER_BUTTON_DPAD_UP, -1, 0},
        {"back", SDL_CONTROLLER_BUTTON_BACK, -1, 0},
        {"leftx-", -1, SDL_CONTROLLER_AXIS_LEFTX, -1},
        {"lefttrigger+", -1, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 1},
        {"lefttrigger", -1, -1, 0},
        {"(unbound)", -1, -1, 0},
        {"sideways+", -1, -1, 1},
        {"", -1, -1, 0},
    };
    for (const Case& c : cases) {
        const korvane::PadBinding b = korvane::pad_binding_from_label(c.label);
        EXPECT_EQ(b.button, c.button) << c.label;
        EXPECT_EQ(b.axis, c.axis) << c.label;
        EXPECT_EQ(b.direction, c.direction) << c.label;
    }
}

TEST(ControllerLabels, DeadzoneBecomesAStickThresholdOfAtLeastOne) {
    const std::pair<int, int> cases[] = {{20, 6553}, {0, 1}, {100, 32767}, {1, 327}, {50, 16383}};
    for (const auto& [percent, threshold] : cases) {
        EXPECT_EQ(korvane::stick_threshold_for_deadzone(percent), threshold) << percent << " %";
    }
}

class InputConfig : public ::testing::Test {
protected:
    InputConfig() { korvane::fill_input_defaults(b); }

    void load(bool assist_default = true, int fast_default = 4, const char* settings = nullptr,
              const char* keybinds = nullptr) {
        korvane::load_input_config(b, dir.path().c_str(), assist_default, fast_default, settings, keybinds);
    }
    i32 hotkey(korvane::HotkeyIndex i) const { return in.hotkeys[i].keycode; }
    u16 modifiers(korvane::HotkeyIndex i) const { return in.hotkeys[i].modifiers; }

    kvtest::TempDir dir;
    std::unique_ptr<HostWindow::Backend> owner = std::make_unique<HostWindow::Backend>();
    HostWindow::Backend& b = *owner;
    const korvane::HostInputState& in = b.input;
};

TEST_F(InputConfig, WithoutFilesEverythingIsAtItsDefault) {
    load(false, 7);
    const i32 expected_keys[] = {SDL_SCANCODE_X,    SDL_SCANCODE_Z,  SDL_SCANCODE_RSHIFT, SDL_SCANCODE_RETURN,
                                 SDL_SCANCODE_RIGHT, SDL_SCANCODE_LEFT, SDL_SCANCODE_UP,  SDL_SCANCODE_DOWN,
                                 SDL_SCANCODE_V,     SDL_SCANCODE_C};
    for (int bit = 0; bit < korvane::kGbaKeyCount; ++bit) EXPECT_EQ(in.key_scancodes[bit], expected_keys[bit]) << bit;

    for (int i = 0; i < korvane::kHotkeyCount; ++i) {
        const auto index = static_cast<korvane::HotkeyIndex>(i);
        switch (index) {
            case korvane::kHotkeyFullscreen:
                EXPECT_EQ(hotkey(index), SDLK_RETURN);
                EXPECT_EQ(modifiers(index), KMOD_ALT);
                break;
            case korvane::kHotkeyPause:
                EXPECT_EQ(hotkey(index), SDLK_p);
                EXPECT_EQ(modifiers(index), KMOD_SHIFT);
                break;
            case korvane::kHotkeyTurbo:
                EXPECT_EQ(hotkey(index), SDLK_TAB);
                EXPECT_EQ(modifiers(index), 0);
                break;
            case korvane::kHotkeyDisplayPerf:
                EXPECT_EQ(hotkey(index), SDLK_f);
                EXPECT_EQ(modifiers(index), 0);
                break;
            default:
                EXPECT_EQ(hotkey(index), 0) << korvane::kHotkeyNames[i];
                EXPECT_EQ(modifiers(index), 0) << korvane::kHotkeyNames[i];
        }
    }
    EXPECT_EQ(in.assist_rewind_key, SDL_SCANCODE_1);
    EXPECT_EQ(in.assist_fast_key, SDL_SCANCODE_2);
    EXPECT_EQ(in.assist_rewind_pad, 109);
    EXPECT_EQ(in.assist_fast_pad, 111);
    EXPECT_FALSE(in.assist_tools);
    EXPECT_EQ(in.fast_forward_multiplier, 7);
    EXPECT_EQ(in.stick_threshold, 6553);
    EXPECT_EQ(b.settings_path, dir.file("config.ini"));
    EXPECT_EQ(in.input_config_dir, dir.path());
    EXPECT_TRUE(in.player_guid.empty());
}

TEST_F(InputConfig, FastForwardMultiplierIsAlwaysTwoToTen) {
    // The caller's default, then the stored value over it.
    const std::pair<int, int> defaults[] = {{0, 2}, {1, 2}, {4, 4}, {10, 10}, {25, 10}, {-3, 2}};
    for (const auto& [given, expected] : defaults) {
        load(true, given);
        EXPECT_EQ(in.fast_forward_multiplier, expected) << "default " << given;
    }
    const std::pair<const char*, int> stored[] = {{"1", 2}, {"25", 10}, {"6", 6}, {"x", 2}, {"3.9", 3}};
    for (const auto& [text, expected] : stored) {
        kvtest::write_text(dir.file("config.ini"), std::string("[Launcher]\nassist_fast_forward_multiplier=") + text);
        load(true, 4);
        EXPECT_EQ(in.fast_forward_multiplier, expected) << "stored " << text;
    }
}

TEST_F(InputConfig, KeyboardBindingsComeFromPlayerOneInAnyCase) {
    kvtest::write_text(dir.file("keybinds.ini"),
                       "[player2]\na = Q\n"
                       "[PLAYER1]\n"
                       "A = SPACE\n"
                       "b = lshift\n"
                       "Select = None\n"
                       "start =\n"
                       "l = Enter\n"
                       "Up = esc\n"
                       "down = Keypad 2\n"
                       "turbo = T\n"
                       "[player3]\nr = Q\n");
    load();
    EXPECT_EQ(in.key_scancodes[0], SDL_SCANCODE_SPACE);
    EXPECT_EQ(in.key_scancodes[1], SDL_SCANCODE_LSHIFT);
    EXPECT_EQ(in.key_scancodes[2], 0);
    EXPECT_EQ(in.key_scancodes[3], 0);
    EXPECT_EQ(in.key_scancodes[9], SDL_SCANCODE_RETURN);
    EXPECT_EQ(in.key_scancodes[6], SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(in.key_scancodes[7], SDL_SCANCODE_KP_2);
    // Buttons without a line keep their keys.
    EXPECT_EQ(in.key_scancodes[4], SDL_SCANCODE_RIGHT);
    EXPECT_EQ(in.key_scancodes[5], SDL_SCANCODE_LEFT);
    EXPECT_EQ(in.key_scancodes[8], SDL_SCANCODE_V);
}

TEST_F(InputConfig, HotkeysComeFromTheKeyMapInAnyCase) {
    kvtest::write_text(dir.file("config.ini"),
                       "[keymap]\n"
                       "Fullscreen = ctrl+F\n"
                       "pause = Ctrl+Shift+F\n"
                       "VOLUMEUP = Shift+Keypad +\n"
                       "QuickSave = F5\n"
                       "DisplayPerf = None\n"
                       "; VolumeDown = F1\n"
                       "VolumeDown = Ctrl+Keypad #\n"
                       "# VolumeDown = F2\n"
                       "WindowSmaller = #\n");
    load();
    EXPECT_EQ(hotkey(korvane::kHotkeyFullscreen), 0);
    EXPECT_EQ(modifiers(korvane::kHotkeyFullscreen), 0);
    EXPECT_EQ(hotkey(korvane::kHotkeyPause), SDLK_f);
    EXPECT_EQ(modifiers(korvane::kHotkeyPause), KMOD_CTRL | KMOD_SHIFT);
    EXPECT_EQ(hotkey(korvane::kHotkeyVolumeUp), SDLK_KP_PLUS);
    EXPECT_EQ(modifiers(korvane::kHotkeyVolumeUp), KMOD_SHIFT);
    EXPECT_EQ(hotkey(korvane::kHotkeyDisplayPerf), 0);
    EXPECT_EQ(hotkey(korvane::kHotkeyTurbo), SDLK_TAB);  // no line: kept
    // A value runs to the end of its line ("#" is a key of its own); only a
    // whole line starting with ';' or '#' is a comment.
    EXPECT_EQ(hotkey(korvane::kHotkeyVolumeDown), SDLK_KP_HASH);
    EXPECT_EQ(modifiers(korvane::kHotkeyVolumeDown), KMOD_CTRL);
    EXPECT_EQ(hotkey(korvane::kHotkeyWindowSmaller), SDLK_HASH);
}

TEST_F(InputConfig, LauncherSectionGivesAssistInputsAndPresentationSwitches) {
    kvtest::write_text(dir.file("config.ini"),
                       "[Launcher]\n"
                       "assist_tools = 0\n"
                       "assist_rewind_key = 0\n"
                       "assist_fast_key = 44\n"
                       "assist_rewind_pad = 0\n"
                       "assist_fast_pad = 1\n"
                       "player_guid = 03000000de280000ff11000001000000\n"
                       "lcd_grid = 2\n"
                       "lcd_ghosting = 1\n"
                       "pause_unfocused = 0\n"
                       "fast_boot = 0\n"
                       "ambient_bars = 7\n"
                       "lcd_grid_strength = 150\n");
    load(true);
    EXPECT_FALSE(in.assist_tools);
    EXPECT_EQ(in.assist_rewind_key, 0);
    EXPECT_FALSE(korvane::assist_key_usable(in.assist_rewind_key));
    EXPECT_EQ(in.assist_fast_key, SDL_SCANCODE_SPACE);
    EXPECT_EQ(in.assist_rewind_pad, 0);
    EXPECT_EQ(in.assist_fast_pad, 1);
    EXPECT_EQ(in.player_guid, "03000000de280000ff11000001000000");
    EXPECT_TRUE(b.lcd_grid);
    EXPECT_TRUE(b.lcd_ghosting);
    EXPECT_FALSE(b.pause_unfocused);
    EXPECT_FALSE(b.fast_boot);
    EXPECT_EQ(b.ambient_bars_setting, 1);
    EXPECT_EQ(b.lcd_grid_strength, 100);

    kvtest::write_text(dir.file("config.ini"), "[launcher]\nLCD_GRID_STRENGTH=-4\nambient_bars=0\nlcd_grid=0\n");
    load(true);
    EXPECT_EQ(b.lcd_grid_strength, 0);
    EXPECT_EQ(b.ambient_bars_setting, 0);
    EXPECT_FALSE(b.lcd_grid);
    EXPECT_TRUE(in.assist_tools);  // the caller's default again
}

TEST_F(InputConfig, FileNamesAreJoinedToTheFolder) {
    kvtest::write_text(dir.file("config.ini"), "[KeyMap]\nTurbo = T\n");
    kvtest::write_text(dir.file("keybinds.ini"), "[player1]\na = Q\n");
    kvtest::write_text(dir.file("mine.ini"), "[KeyMap]\nTurbo = G\n");
    kvtest::write_text(dir.file("keys.ini"), "[player1]\na = W\n");
    load(true, 4, "mine.ini", "keys.ini");
    EXPECT_EQ(b.settings_path, dir.file("mine.ini"));
    EXPECT_EQ(hotkey(korvane::kHotkeyTurbo), SDLK_g);
    EXPECT_EQ(in.key_scancodes[0], SDL_SCANCODE_W);
    load(true, 4, "", "");
    EXPECT_EQ(b.settings_path, dir.file("config.ini"));
    EXPECT_EQ(hotkey(korvane::kHotkeyTurbo), SDLK_t);
    EXPECT_EQ(in.key_scancodes[0], SDL_SCANCODE_Q);
}

TEST_F(InputConfig, NoFolderReadsNothing) {
    b.settings_path = "kept.ini";
    korvane::load_input_config(b, nullptr, false, 9, nullptr, nullptr);
    EXPECT_TRUE(in.assist_tools);
    EXPECT_EQ(in.fast_forward_multiplier, 4);
    EXPECT_EQ(b.settings_path, "kept.ini");
}

}  // namespace
