// The launcher's hotkey table and the game window's: the window knows eleven
// of the twenty hotkeys, and each of them must have the launcher's key and
// default, or a chord set in the launcher would do nothing in the game. The
// window binds no volume keys of its own: the launcher's "Keypad +" and
// "Keypad -" are shown only until the user sets them.
#include "launcher/binds/hotkeys.h"

#include <gtest/gtest.h>

#include <string>

#include "src/runtime/host/host_input.h"

namespace {

TEST(LauncherHotkeys, GameWindowHotkeysMatchTheLauncherTable) {
    for (int window = 0; window < korvane::kHotkeyCount; ++window) {
        const std::string key = korvane::kHotkeyNames[window];
        int row = -1;
        for (int i = 0; i < LAUNCHER_HOTKEY_COUNT; ++i) {
            if (key == kHotkeyKey[i]) row = i;
        }
        ASSERT_GE(row, 0) << key << " is not a launcher hotkey";
        const bool volume = key == "VolumeUp" || key == "VolumeDown";
        EXPECT_STREQ(korvane::kHotkeyDefaults[window], volume ? "" : kHotkeyDef[row]) << key;
    }
}

TEST(LauncherHotkeys, TableRows) {
    struct Row {
        int index;
        const char* key;
        const char* def;
        const char* name;
    };
    for (const Row& r : {Row{0, "Fullscreen", "Alt+Return", "Fullscreen"}, Row{3, "PauseDimmed", "P", "Pause (dimmed)"},
                         Row{5, "WindowBigger", "", "Window bigger"}, Row{8, "VolumeDown", "Keypad -", "Volume down"},
                         Row{16, "OpenLauncher", "Ctrl+L", "Open launcher"},
                         Row{19, "QuickLoad", "Shift+F5", "Quick load"}}) {
        EXPECT_STREQ(kHotkeyKey[r.index], r.key);
        EXPECT_STREQ(kHotkeyDef[r.index], r.def) << r.key;
        EXPECT_STREQ(launcher_hotkey_name(r.index), r.name) << r.key;
    }
}

}  // namespace
