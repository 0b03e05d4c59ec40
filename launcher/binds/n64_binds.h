// The N64 binding store: keyboard (device 0) and controller (device 1), 18
// inputs of two slots, each a kind and a code, in input.cfg.
// A stand-in until that store is built: it keeps nothing, every binding
// reads as unbound and every change reports success without writing.
#pragma once

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

void lyx_n64_binds_init(const char* path);
void lyx_n64_binds_get(const char* path, int device, int input, int slot, int* kind, int* code);
bool lyx_n64_binds_set(const char* path, int device, int input, int slot, int kind, int code);
bool lyx_n64_binds_reset_device(const char* path, int device);
void lyx_n64_binds_label(int kind, int code, char* out, int size);

#ifdef __cplusplus
} /* extern "C" */
#endif
