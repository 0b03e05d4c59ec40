// The Game Boy keyboard store (also the Game Boy Color's): 8 buttons x 2
// key slots, as flat "keyboard.<button>.<slot>=key:<code>" lines of
// runtime_prefs.ini, a file the game's runtime shares: a change replaces the
// matching lines and keeps every other one. A key is held by one button
// slot at a time. Indexes are 0-based; the file path comes first. Launcher
// UI thread only.
#pragma once

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LYX_GB_BUTTONS 8

// Loads the defaults, then the file when a path is given; never writes.
void lyx_gb_binds_init(const char* path);
int lyx_gb_binds_get(const char* path, int button);
int lyx_gb_binds_get_slot(const char* path, int button, int slot);
// Codes below 512; the key leaves every other slot first. False for an
// index or code out of range, or a failed write (the change holds for this
// run).
bool lyx_gb_binds_set(const char* path, int button, int code);
bool lyx_gb_binds_set_slot(const char* path, int button, int slot, int code);
bool lyx_gb_binds_reset(const char* path);

#ifdef __cplusplus
} /* extern "C" */
#endif
