/* Colour emoji for the launcher's texts: the emoji sequences found in UTF-8
 * text, and each drawn as a small straight-alpha RGBA picture, country flags
 * from the flag sheet (recomp_emoji_flags.h) and every other sequence from
 * the colour emoji font shipped beside the program
 * ("assets/fonts/NotoColorEmoji.ttf"), shaped by HarfBuzz and drawn by
 * FreeType. Failures are reported by return values only; nothing is
 * printed. User-interface thread only. Compiles as C11 and as C++. */
#ifndef KORVANE_LAUNCHER_CORE_RECOMP_EMOJI_H
#define KORVANE_LAUNCHER_CORE_RECOMP_EMOJI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One rendered sequence: width x height x 4 bytes, rows top to bottom,
 * R, G, B, A with straight alpha; released with recomp_emoji_free. */
typedef struct RecompEmojiBitmap {
    int32_t width;
    int32_t height;
    uint8_t* pixels;
} RecompEmojiBitmap;

/* The first emoji sequence in bytes start..len-1 of `text`: 1 with its byte
 * offset and length, 0 when there is none (also for a null text or null
 * outputs, which are then untouched). Invalid UTF-8 is stepped over a byte
 * at a time and nothing past `len` is read. */
int recomp_emoji_scan(const char* text, size_t len, size_t start, size_t* out_start, size_t* out_len);

/* Draws one sequence `pixel_size` pixels high: a flag from the sheet when it
 * holds the pair, else through the font. 1 with `out` filled, 0 with `out`
 * zeroed (when given). */
int recomp_emoji_render(const char* utf8, size_t len, int pixel_size, RecompEmojiBitmap* out);
/* Releases the pixels and zeroes the record; null is ignored. */
void recomp_emoji_free(RecompEmojiBitmap* bitmap);

/* "freetype" when the colour font loads and draws, else "none"; the answer
 * is kept while the program folder stays the same. */
const char* recomp_emoji_backend_name(void);
/* 1 when the colour font loads and draws, else 0. */
int recomp_emoji_backend_available(void);

/* The font renderer itself: the sequence shaped with HarfBuzz (a sequence
 * the font joins is one glyph, others are drawn side by side), its colour
 * bitmaps loaded by FreeType and scaled to `pixel_size` (1..1024) high. 0
 * with `out` zeroed when the font is missing, has no glyph for a code point,
 * or the picture would be wider than 1024 pixels. */
int recomp_emoji_render_freetype(const char* utf8, size_t len, int pixel_size, RecompEmojiBitmap* out);
/* "freetype" when the font file loads, else "none". */
const char* recomp_emoji_freetype_name(void);

/* The six calls above from render to freetype_name, one entry each. */
typedef struct RecompEmojiRenderer {
    int (*render)(const char* utf8, size_t len, int pixel_size, RecompEmojiBitmap* out);
    void (*free_bitmap)(RecompEmojiBitmap* bitmap);
    const char* (*backend_name)(void);
    int (*backend_available)(void);
    int (*render_freetype)(const char* utf8, size_t len, int pixel_size, RecompEmojiBitmap* out);
    const char* (*freetype_name)(void);
} RecompEmojiRenderer;

/* Replaces the six for the whole process (a test program draws its own
 * pictures); NULL restores the font's. The table must outlive its
 * installation. */
void recomp_emoji_set_renderer(const RecompEmojiRenderer* renderer);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif
