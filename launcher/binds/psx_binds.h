// The PlayStation keyboard store: 5 players x 24 actions, a primary and a
// secondary key each, in its keybinds.ini ("[player1]" .. "[player5]", one
// "action = key" or "action = key, key" line per action; codes 513..517 are
// mouse buttons, written "Mouse1".."Mouse5"). Every change rewrites the whole
// file. Indexes are 0-based; the file path comes first. Launcher UI thread
// only.
#pragma once

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LYX_PSX_PLAYERS 5
#define LYX_PSX_ACTIONS 24

// Loads the store: the defaults, then the file. A file with no binding line
// at all (or none) gets the defaults written; otherwise actions the file
// does not name keep their defaults and are written into it.
void lyx_psx_binds_init(const char* path);
int lyx_psx_binds_get(const char* path, int player, int action);
// Slot 1 the secondary, any other the primary.
int lyx_psx_binds_get_slot(const char* path, int player, int action, int slot);
// Store a key and write the file; the action's other slot loses that key.
// False when an index is out of range or the write failed (the change then
// holds for this run).
bool lyx_psx_binds_set(const char* path, int player, int action, int code);
bool lyx_psx_binds_set_slot(const char* path, int player, int action, int slot, int code);
bool lyx_psx_binds_save(const char* path);
// One player's default primaries, secondaries cleared.
bool lyx_psx_binds_reset(const char* path, int player);

#ifdef __cplusplus
} /* extern "C" */
#endif
