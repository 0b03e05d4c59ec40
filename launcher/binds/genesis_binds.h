// The Genesis binding store: 4 players x 12 buttons, each a key and a
// controller binding, in settings.ini.
// A stand-in until that store is built: it keeps nothing, every binding
// reads as unbound and every change reports success without writing.
#pragma once

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

void lyx_genesis_binds_init(const char* path);
int lyx_genesis_binds_get_key(const char* path, int player, int button);
int lyx_genesis_binds_get_pad(const char* path, int player, int button, int* kind, int* code, int* direction);
bool lyx_genesis_binds_set_key(const char* path, int player, int button, int code);
bool lyx_genesis_binds_set_pad(const char* path, int player, int button, int kind, int code, int direction);
bool lyx_genesis_binds_reset(const char* path, int player);

#ifdef __cplusplus
} /* extern "C" */
#endif
