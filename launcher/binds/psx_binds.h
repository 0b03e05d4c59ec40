// The PlayStation keyboard store: 5 players x 24 actions, two key slots each,
// in its keybinds.ini. Indexes are 0-based; the file path comes first.
// A stand-in until that store is built: it keeps nothing, every binding
// reads as unbound and every change reports success without writing.
#pragma once

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

void lyx_psx_binds_init(const char* path);
int lyx_psx_binds_get_slot(const char* path, int player, int action, int slot);
bool lyx_psx_binds_set_slot(const char* path, int player, int action, int slot, int code);
bool lyx_psx_binds_reset(const char* path, int player);

#ifdef __cplusplus
} /* extern "C" */
#endif
