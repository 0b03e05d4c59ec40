// The N64 controller store: the gamepad binding store with the N64 pad
// record, in input.ini beside the N64 input.cfg.
// A stand-in until that store is built: it keeps nothing, every binding
// reads as unbound and every change reports success without writing.
#pragma once

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

void lyx_n64_pad_binds_init(const char* path);
void lyx_n64_pad_binds_source(const char* path, const char* guid, int action, char* out, int size);
bool lyx_n64_pad_binds_set(const char* path, const char* guid, int action, int kind, int code, int direction);
bool lyx_n64_pad_binds_remember(const char* path, const char* guid, const char* name, int deadzone);
bool lyx_n64_pad_binds_reset(const char* path, const char* guid);
void lyx_n64_pad_binds_path(const char* reference, char* out, int size);

#ifdef __cplusplus
} /* extern "C" */
#endif
