/* The controller page's commands on the gamepad profiles of the N64 and
 * PlayStation profiles: save, rename and delete the profile of a player's
 * controller (keyed by its identity, SDL's GUID text) in the profile's
 * controller store (input.ini beside the key-binding file), apply one to
 * the player, and save the PlayStation keyboard file. Each command checks
 * the model's profile id and does nothing for any other profile, for a
 * player outside 1..8 or one without a controller identity. Names given to
 * the store are cleaned as launcher_binds_clean_pad_name does. UI thread
 * only. */
#ifndef KORVANE_LAUNCHER_BINDS_PAD_PROFILES_H
#define KORVANE_LAUNCHER_BINDS_PAD_PROFILES_H

#include "launcher/core/launcher_model.h"

extern "C" {

/* Saves the player's controller profile (needs a controller source) under
 * the player's usable name, else "Controller …" and the identity's last 8
 * characters; the deadzone clamped to 0..100. */
void launcher_binds_save_n64_gamepad(LauncherModel* model, int player);
void launcher_binds_save_psx_gamepad(LauncherModel* model, int player);
/* The user's name for the player's controller. */
void launcher_binds_rename_n64_gamepad(LauncherModel* model, int player, const char* name);
void launcher_binds_rename_psx_gamepad(LauncherModel* model, int player, const char* name);
/* Deletes the player's controller profile; every player on that controller
 * goes back to the keyboard. */
void launcher_binds_delete_n64_gamepad(LauncherModel* model, int player);
void launcher_binds_delete_psx_gamepad(LauncherModel* model, int player);
/* Player index 0..7 (clamped): the store's name and deadzone for the
 * player's controller. */
void launcher_binds_apply_psx_pad_profile(LauncherModel* model, int player);
void launcher_binds_save_psx_keyboard(LauncherModel* model, int player);

}  // extern "C"

#endif
