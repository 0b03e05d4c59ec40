/* The SNES controller mapping, kept for the SNES runtime in the settings
 * file (launcher_binds_settings_path): in "[GamepadMap]" one key per player
 * ("Controls", "ControlsP2".."ControlsP8") listing twelve controller button
 * names, one per runtime slot, separated by ", "; and named controller
 * profiles in "[Controller.<identity>]" ("Controls", "Deadzone", "Name",
 * "NameCustom"). Everything is read from the file again on every use. The
 * commands check the model's profile id ("snes") and do nothing for any
 * other, for a player outside 1..8 or one without a controller identity.
 * UI thread only. */
#ifndef KORVANE_LAUNCHER_BINDS_SNES_PAD_MAP_H
#define KORVANE_LAUNCHER_BINDS_SNES_PAD_MAP_H

#include <stddef.h>

#include "launcher/core/launcher_model.h"

#define SNES_PAD_SLOTS 12
#define SNES_PAD_NAME_SIZE 48

extern "C" {

extern const char* const kSnesGamepadDefaultControls[SNES_PAD_SLOTS];
/* The runtime slot behind each launcher button (Up .. Select). */
extern const int kSnesUiToGamepadConfig[SNES_PAD_SLOTS];

/* Player index 0..7: the twelve names, the defaults where the file has none. */
void snes_gamepad_read_config_order(int player_index, char names[SNES_PAD_SLOTS][SNES_PAD_NAME_SIZE]);
bool snes_gamepad_write_config_order(int player_index, const char names[SNES_PAD_SLOTS][SNES_PAD_NAME_SIZE]);
bool snes_gamepad_reset_player(int player_index);
/* Launcher button 0..11: kind 0 unbinds, 1 an SDL controller button, 2 a
 * trigger axis pushed to its positive end; anything else changes nothing. */
void snes_gamepad_set_button(LauncherModel* model, int player_index, int button, int kind, int code, int direction);
/* A mapping name as the page shows it, into a 32-byte cell. */
void snes_gamepad_label(const char* name, char* out);
/* The player's twelve labels, in launcher button order. */
void snes_gamepad_player_labels(LauncherModel* model, int player_index);
int snes_profile_get(const char* identity, const char* key, char* out, size_t size);

int launcher_binds_snes_profile_exists(LauncherModel* model, int player);
void launcher_binds_save_snes_gamepad(LauncherModel* model, int player);
void launcher_binds_rename_snes_gamepad(LauncherModel* model, int player, const char* name);
void launcher_binds_delete_snes_gamepad(LauncherModel* model, int player);
void launcher_binds_apply_snes_pad_profile(LauncherModel* model, int player);

}  // extern "C"

#endif
