/* Image files for the launcher: decoded by stb_image (PNG, JPEG, TGA) into
 * an RGBA buffer (the window icon) or into an OpenGL texture (box art,
 * backdrops, pictures), optionally with a colour key that clears the
 * picture's background. Every failure gives a null buffer or an empty
 * texture and logs nothing; the front end then draws without the image.
 * Main thread only; the texture calls need the launcher's GL context
 * current. Compiles as C11 and as C++. */
#ifndef KORVANE_LAUNCHER_CORE_LAUNCHER_IMAGE_H
#define KORVANE_LAUNCHER_CORE_LAUNCHER_IMAGE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A texture the caller owns; all fields 0 when nothing was loaded. */
typedef struct LauncherTexture {
    unsigned int id; /* GL texture name */
    int width;
    int height;
} LauncherTexture;

/* Largest texture in pixels (width x height); neither side may exceed the
 * GL implementation's GL_MAX_TEXTURE_SIZE either. */
#define LAUNCHER_TEXTURE_MAX_PIXELS 16777216

/* The file as 8-bit RGBA, rows top to bottom, width x 4 bytes each; free it
 * with launcher_image_free. Null for a null or empty path, an unreadable or
 * undecodable file, or a zero size; width and height (either may be null)
 * are written only on success. Needs no GL. */
unsigned char* launcher_image_load_rgba(const char* path, int* width, int* height);
void launcher_image_free(unsigned char* pixels);

/* Loads the file into a new GL texture (linear filtering, clamped edges).
 * Returns `texture` (also filled), empty on any failure. */
LauncherTexture* launcher_texture_load(LauncherTexture* texture, const char* path);

/* The same with a colour key: every pixel whose red, green and blue each
 * differ from the top-left pixel's by at most `tolerance` (below 0: 0)
 * becomes fully transparent. */
LauncherTexture* launcher_texture_load_colorkey(LauncherTexture* texture, const char* path, int tolerance);

/* Deletes the GL texture and clears `id`; width and height stay. */
void launcher_texture_free(LauncherTexture* texture);

/* The colour key itself, over an RGBA buffer of width x height pixels. */
void launcher_image_apply_colorkey(unsigned char* rgba, int width, int height, int tolerance);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif
