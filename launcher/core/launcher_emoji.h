/* Colour emoji pictures for the launcher's texts. Until a renderer exists on
 * this platform, rendering answers no picture, the backend is "none" and no
 * flag sheet is loaded: the front end then draws emoji from its fonts or not
 * at all. Compiles as C11 and as C++. */
#ifndef KORVANE_LAUNCHER_CORE_LAUNCHER_EMOJI_H
#define KORVANE_LAUNCHER_CORE_LAUNCHER_EMOJI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One rendered sequence: width x height x 4 bytes, rows top to bottom,
 * straight RGBA; released with recomp_emoji_free. */
typedef struct RecompEmojiBitmap {
    int32_t width;
    int32_t height;
    uint8_t* pixels;
} RecompEmojiBitmap;

/* Draws one sequence at `pixel_size`: 1 with `out` filled, 0 with `out`
 * zeroed (when given). */
int recomp_emoji_render(const char* utf8, size_t len, int pixel_size, RecompEmojiBitmap* out);
/* Releases the pixels and zeroes the record; null is ignored. */
void recomp_emoji_free(RecompEmojiBitmap* bitmap);
/* The renderer's name for the log: "none" without one. */
const char* recomp_emoji_backend_name(void);
/* 1 when a flag sheet is loaded. */
int recomp_emoji_flags_available(void);
/* Loads the flag sheet (a 26 x 26 grid of regional-indicator pairs); 1 on
 * success. No sheet is loaded on this platform yet: always 0. */
int recomp_emoji_flags_load(const char* path);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif
