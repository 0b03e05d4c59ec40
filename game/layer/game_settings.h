// The game's own three settings (the language that answers the game's
// language prompt and that the menus follow, controller rumble, the
// speed-run timer), kept in "sunvault.ini" in the program's folder and shown
// as the "Game" page of the in-game settings menu.
//
// sunvault.ini is read once, by the installer: each line is tested from its
// first character for "language=", "rumble=" or "speedrun_timer=" (without
// regard to case; the last line of a key wins, wherever it stands). A change
// made in the menu is saved at once by rewriting only those key lines, adding
// the "[Sunvault]" section when the file has none, every other line kept.
#pragma once

#include <atomic>
#include <string>

#include "src/runtime/host/runtime_ui.h"

namespace sunvault {

// 0 ask every time (the prompt is left to the player, the menus follow the
// system language), 1 English, 2 French, 3 German, 4 Spanish, 5 Italian.
extern std::atomic<int> g_language;
// 0 or 1: controller rumble on gameplay events.
extern std::atomic<int> g_rumble;
// 0 or 1: the speed-run timer is drawn over the picture.
extern std::atomic<int> g_timer;

// The settings file; empty until the installer sets it (nothing is saved
// while it is empty).
extern std::string g_ini_path;

// The menu rows: "sunvault.language", "sunvault.rumble" and
// "sunvault.speedrun_timer", on the page "Game".
extern const RecompRuntimeUiItem g_items[3];

// Reads the settings file at `path` into the three settings; a file that is
// missing, cannot be read or is larger than any settings file leaves them as
// they are.
void load_settings(const std::string& path);

// Saves the current settings into g_ini_path (see above). A file that exists
// but cannot be read is left alone; a failed write leaves the file as it was.
// Answers whether the file was written.
bool save_settings();

// Sets the launcher's language from g_language: its code for 1 to 5, the
// system language otherwise.
void apply_ui_language();

// The menu's getter and setter of the three keys (exact names). The getter
// stores the setting and answers true, and answers false for any other key
// without touching `value`. The setter applies a menu value, saves, and
// answers 1 for the three keys (a language outside 0 to 5 changes nothing),
// -1 instead when the file could not be written, 0 for any other key;
// switching rumble on sends a test pulse.
bool ui_get(const char* key, int* value);
int ui_set(const char* key, int value);

}  // namespace sunvault
