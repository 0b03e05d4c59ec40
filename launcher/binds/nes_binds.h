// The NES keyboard store: 4 players x 8 buttons, the Zapper switches and
// twelve camera keys, in its keybinds.ini.
// A stand-in until that store is built: it keeps nothing, every binding
// reads as unbound and every change reports success without writing.
#pragma once

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

void lyx_nes_binds_init(const char* path);
int lyx_nes_binds_get(const char* path, int player, int button);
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
