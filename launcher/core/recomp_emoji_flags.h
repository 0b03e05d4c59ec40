/* The flag sheet: a PNG image of 26 x 26 equal cells, the cell of row r and
 * column c holding the flag of the region code ("A" + r, "A" + c). Country
 * flags (a pair of regional indicator symbols) are drawn from it, scaled
 * with a box filter. The sheet is process-wide; a failed load keeps the one
 * loaded before. User-interface thread only. Compiles as C11 and as C++. */
#ifndef KORVANE_LAUNCHER_CORE_RECOMP_EMOJI_FLAGS_H
#define KORVANE_LAUNCHER_CORE_RECOMP_EMOJI_FLAGS_H

#include <stddef.h>

#include "launcher/core/recomp_emoji.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Loads a sheet whose sides are both multiples of 26 (at least 26); 1 on
 * success, 0 for a null or empty path, a file that is not a decodable image,
 * or the wrong size. */
int recomp_emoji_flags_load(const char* png_path);
/* 1 when a sheet is loaded. */
int recomp_emoji_flags_available(void);
/* 1 when the sheet holds the flag of the two letters ("A".."Z" or
 * "a".."z"); any other value gives 0. */
int recomp_emoji_flags_has(int first, int second);
/* 1 when `utf8` is exactly two regional indicator symbols (8 bytes), with
 * their letters in upper case written to `first` and `second` (either may
 * be null). */
int recomp_emoji_flags_code(const char* utf8, size_t len, char* first, char* second);
/* Draws one flag `pixel_size` high and as wide as the cell's aspect gives:
 * 1 with `out` filled, 0 with `out` zeroed. */
int recomp_emoji_flags_render(int first, int second, int pixel_size, RecompEmojiBitmap* out);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif
