// The [KeyMap] section of the settings file as the launcher uses it: read
// into the model's hotkey labels when the launcher starts, and written one
// hotkey (or one PlayStation assist key) at a time after a capture. The keys
// and defaults are the hotkey table's (hotkeys.h).
#pragma once

#include "launcher/core/launcher_model.h"

extern "C" {

// The hotkey labels from the defaults, then from [KeyMap] of the settings
// file (launcher_binds_settings_path): a value as written, cut to 31
// characters, "(unbound)" for an empty value, "None" or "(unbound)". A value
// runs to the end of its line; only whole lines starting with '#' or ';' are
// comments. A file that is missing or cannot be read leaves the defaults;
// lines that are not hotkeys are ignored. With the PlayStation profile the assist keys start at
// F8, F7, Tab and F9 and take their [KeyMap] lines too.
void launcher_hotkeys_load(LauncherModel* model);

// Writes hotkey 0..19 as "[Ctrl+][Alt+][Shift+]<SDL key name>" (modifier
// mask as SDL gives it; GUI and lock keys ignored), or "None" for keycode 0
// or a key SDL cannot name, and updates its label. The key is set directly
// under the [KeyMap] header, as every write of config.ini sets its keys.
void launcher_binds_set_hotkey(LauncherModel* model, int hotkey, int keycode, int modifiers);

// PlayStation profile only: assist key 0..3 (below the model's assist
// count) as its SDL scancode name ("None" for 0, a negative scancode or one
// without a name) in [KeyMap], and the scancode as given in the model.
void launcher_binds_set_assist_key(LauncherModel* model, int index, int scancode);

}  // extern "C"
