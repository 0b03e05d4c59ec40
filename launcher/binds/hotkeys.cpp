#include "launcher/binds/hotkeys.h"

// One column per array, one hotkey per position.
extern "C" {

const char* const kHotkeyKey[LAUNCHER_HOTKEY_COUNT] = {
    "Fullscreen",    "Reset",         "Pause",       "PauseDimmed",  "Turbo",
    "WindowBigger",  "WindowSmaller", "VolumeUp",    "VolumeDown",   "DisplayPerf",
    "ToggleRenderer", "SolarBrighter", "SolarDimmer", "SolarLive",    "Rewind",
    "SaveStateMenu", "OpenLauncher",  "TurboToggle", "QuickSave",    "QuickLoad",
};

const char* const kHotkeyDef[LAUNCHER_HOTKEY_COUNT] = {
    "Alt+Return", "Ctrl+R", "Shift+P", "P",      "Tab",
    "",           "",       "Keypad +", "Keypad -", "F",
    "R",          "",       "",        "",       "F8",
    "F7",         "Ctrl+L", "F9",      "F5",     "Shift+F5",
};

}  // extern "C"

namespace {

constexpr const char* kHotkeyDisplayNames[LAUNCHER_HOTKEY_COUNT] = {
    "Fullscreen",      "Reset",          "Pause",          "Pause (dimmed)",    "Fast-forward",
    "Window bigger",   "Window smaller", "Volume up",      "Volume down",       "FPS readout",
    "Toggle renderer", "Solar level up", "Solar level down", "Resume live solar", "Rewind",
    "Save states menu", "Open launcher", "Fast-forward toggle", "Quick save",    "Quick load",
};

}  // namespace

extern "C" const char* launcher_hotkey_name(int index) {
    if (index < 0 || index >= LAUNCHER_HOTKEY_COUNT) return "?";
    return kHotkeyDisplayNames[index];
}
