// The Game Boy keyboard store (also the Game Boy Color's): 8 buttons x 2
// key slots, in runtime_prefs.ini.
// A stand-in until that store is built: it keeps nothing, every binding
// reads as unbound and every change reports success without writing.
#pragma once

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

void lyx_gb_binds_init(const char* path);
int lyx_gb_binds_get_slot(const char* path, int button, int slot);
bool lyx_gb_binds_set_slot(const char* path, int button, int slot, int code);
bool lyx_gb_binds_reset(const char* path);

#ifdef __cplusplus
} /* extern "C" */
#endif
