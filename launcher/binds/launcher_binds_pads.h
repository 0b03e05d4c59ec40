/* What the launcher bindings do with the connected controllers each frame
 * and at launch: the PlayStation players matched to their controllers and
 * the PlayStation controller store kept up with their names, and the SNES
 * players' controller names filled in. Other profiles are left alone.
 *
 * A player's controller is known by its identity (SDL's GUID text). A name
 * is usable when it is neither empty nor "Gamepad"; an identity without one
 * shows as "Controller " and the identity (under 8 characters) or
 * "Controller …" and its last 8 characters. Controller names and identities
 * come from device descriptors: control characters become spaces and names
 * are cut to 63 bytes on a character boundary before anything stores them.
 * UI thread only. */
#ifndef KORVANE_LAUNCHER_BINDS_LAUNCHER_BINDS_PADS_H
#define KORVANE_LAUNCHER_BINDS_LAUNCHER_BINDS_PADS_H

#include <stddef.h>

#include "launcher/core/launcher_input.h"
#include "launcher/core/launcher_model.h"

extern "C" {

/* Every frame: each visible PlayStation player on a controller source
 * without a controller gets one (a connected one no other player has, else
 * the first connected; with none connected, the first remembered one no
 * other player has); each player's controller then refreshes its instance
 * id (0 when unplugged) and name, a new device name recorded in the store. */
void launcher_binds_sync_psx_pad_sources(LauncherModel* model, const LauncherGamepadInfo* pads, int count);
void launcher_binds_hydrate_snes_pad_names(LauncherModel* model, const LauncherGamepadInfo* pads, int count);
/* At launch: all eight PlayStation players on a controller source get one
 * and their controller's profile is saved (name, whether the user chose it,
 * the deadzone clamped to 0..100). */
void launcher_binds_prepare_psx_launch(LauncherModel* model, const LauncherGamepadInfo* pads, int count);
/* Players on a controller with an identity but no usable name take the
 * store's name, else the identity's fallback name. */
void launcher_binds_hydrate_psx_pad_names(LauncherModel* model);

/* The remembered PlayStation controllers, for the player panel. */
int launcher_binds_psx_known_count(void);
int launcher_binds_psx_known_at(int index, char* identity, int identity_size, char* name, int name_size);
int launcher_binds_psx_name_is_custom(const char* identity);

/* `name` as a controller name is stored: control characters as spaces, cut
 * to `size` - 1 bytes without splitting a UTF-8 sequence. */
void launcher_binds_clean_pad_name(const char* name, char* out, size_t size);
/* The fallback name of an identity, into a 64-byte cell. */
void launcher_binds_pad_fallback_name(const char* identity, char* out, size_t size);

}  // extern "C"

#endif
