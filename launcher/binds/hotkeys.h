// The launcher's twenty hotkeys: the key each one has in the [KeyMap] section
// of config.ini, its default chord as shown before the user changes it (empty
// for none), and its display name. The index is the hotkey number used by the
// model's hotkey texts and captures (0..19).
#pragma once

#define LAUNCHER_HOTKEY_COUNT 20

extern "C" {

// [KeyMap] keys, in hotkey order.
extern const char* const kHotkeyKey[LAUNCHER_HOTKEY_COUNT];
// Default chords ("Alt+Return", ...), "" for a hotkey without one.
extern const char* const kHotkeyDef[LAUNCHER_HOTKEY_COUNT];

// "Fullscreen" .. "Quick load" for 0..19, "?" otherwise.
const char* launcher_hotkey_name(int index);

}  // extern "C"
