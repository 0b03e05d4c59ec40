// The NES keyboard store: 4 players x 8 buttons, the Zapper switches and
// twelve camera keys, in its keybinds.ini ("[player1]".."[player4]",
// "[zapper]", "[camera]"; the "[gamepad%d]" sections belong to the NES
// runtime and are kept as they are). Single keys are set through the
// settings-file key writer, every other line kept. Indexes are 0-based; the
// file path comes first. Launcher UI thread only.
#pragma once

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LYX_NES_PLAYERS 4
#define LYX_NES_BUTTONS 8
#define LYX_NES_CAMERA_KEYS 12

// Loads the defaults, then the file; a missing file gets a default one, a
// file without some camera keys gains them at their current keys.
void lyx_nes_binds_init(const char* path);
int lyx_nes_binds_get(const char* path, int player, int button);
// False for an index out of range or a failed write (the change then holds
// for this run).
bool lyx_nes_binds_set(const char* path, int player, int button, int code);
bool lyx_nes_binds_reset(const char* path, int player);
void lyx_nes_zapper_get(const char* path, int* mouse, int* crosshair);
bool lyx_nes_zapper_set(const char* path, int mouse, int crosshair);
int lyx_nes_camera_bind_get(const char* path, int index);
bool lyx_nes_camera_bind_set(const char* path, int index, int code);
bool lyx_nes_camera_bind_reset(const char* path);

#ifdef __cplusplus
} /* extern "C" */
#endif
