// The PlayStation controller store: the gamepad binding store with the
// PlayStation pad record, in input.ini beside the PlayStation keybinds.ini.
// A stand-in until that store is built: it keeps nothing, every binding
// reads as unbound and every change reports success without writing.
#pragma once

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

void lyx_psx_pad_binds_init(const char* path);
void lyx_psx_pad_binds_label(const char* path, const char* guid, int action, char* out, int size);
bool lyx_psx_pad_binds_set(const char* path, const char* guid, int action, int kind, int code, int direction);
bool lyx_psx_pad_binds_remember(const char* path, const char* guid, const char* name, int deadzone);
bool lyx_psx_pad_binds_reset(const char* path, const char* guid);

#ifdef __cplusplus
} /* extern "C" */
#endif
