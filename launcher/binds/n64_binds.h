// The N64 binding store: keyboard (device 0, "kb") and controller (device 1,
// "pad"), 18 inputs of two slots, each a kind and a code, in input.cfg
// ("<dev>.<INPUT>.<slot>=<kind>:<code>" lines; not an INI file, its names
// are exact). Every change rewrites the whole file. Kinds: 0 unbound (code
// -1), 1 key, 2 button, 3 and 4 axis toward + and -, 5 raw joystick button,
// 6 and 7 raw joystick axis toward + and -. Indexes are 0-based; the file
// path comes first. Launcher UI thread only.
#pragma once

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LYX_N64_DEVICES 2
#define LYX_N64_INPUTS 18

// Loads the defaults, then the file; never writes.
void lyx_n64_binds_init(const char* path);
// The outputs read 0 and -1 when out of range.
void lyx_n64_binds_get(const char* path, int device, int input, int slot, int* kind, int* code);
// False for an index out of range or a failed write (the change then holds
// for this run).
bool lyx_n64_binds_set(const char* path, int device, int input, int slot, int kind, int code);
bool lyx_n64_binds_reset_device(const char* path, int device);
// A binding's name for display; touches no store.
void lyx_n64_binds_label(int kind, int code, char* out, int size);

#ifdef __cplusplus
} /* extern "C" */
#endif
