// The Genesis binding store: 4 players x 12 buttons, each a key and a
// controller binding (kind 0 unbound, 1 button, 2 axis with a direction), in
// settings.ini's "[input.p1]".."[input.p4]" sections, a file the game's
// runtime shares: a change rewrites that player's 24 lines in place and
// keeps every other line. Indexes are 0-based; the file path comes first.
// Launcher UI thread only.
#pragma once

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LYX_GENESIS_PLAYERS 4
#define LYX_GENESIS_BUTTONS 12

// Loads the defaults, then the file; never writes.
void lyx_genesis_binds_init(const char* path);
int lyx_genesis_binds_get_key(const char* path, int player, int button);
// Returns the direction; the outputs read 0 when out of range.
int lyx_genesis_binds_get_pad(const char* path, int player, int button, int* kind, int* code, int* direction);
// False for an index out of range or a failed write (the change then holds
// for this run).
bool lyx_genesis_binds_set_key(const char* path, int player, int button, int code);
bool lyx_genesis_binds_set_pad(const char* path, int player, int button, int kind, int code, int direction);
bool lyx_genesis_binds_reset(const char* path, int player);

// A controller binding as the binding screens show it, into a 32-byte cell:
// kind 1 SDL's name of the button, 2 SDL's name of the axis ("axis" when SDL
// has none) with '-' for a negative direction and '+' otherwise;
// "(unbound)" for any other kind and for a button SDL does not name.
void genesis_pad_label(int kind, int code, int direction, char* out);

#ifdef __cplusplus
} /* extern "C" */
#endif
