/* The launcher's window: its own SDL2 window with an OpenGL 3.3 core
 * context, separate from the game window. Opening sizes the window to the
 * usable display area and works out the UI scale from the drawable size and
 * the display's DPI; the front end lays out against the logical size and
 * divides mouse coordinates by `pointer_scale`. Main thread only.
 *
 * Two switches, each read once per process:
 *   LNG_FORCE_SCALE          a factor f with 1 < f <= 4 forces the UI scale
 *                            and opens the window at the requested size x f
 *   LNG_FORCE_USABLE_BOUNDS  "WxH" (both above 0): the usable display area
 *                            when fitting the window, at 0,0
 * and LNG_SCRIPT with LNG_TEST_HIDDEN open the window hidden.
 *
 * The fitting and metrics arithmetic are plain functions below, so that
 * they can be checked without a display. Compiles as C11 and as C++. */
#ifndef KORVANE_LAUNCHER_CORE_LAUNCHER_PLATFORM_H
#define KORVANE_LAUNCHER_CORE_LAUNCHER_PLATFORM_H

#include <stdbool.h>

#include <SDL.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct LauncherPlatform {
    SDL_Window* window;      /* null when closed */
    SDL_GLContext gl_context; /* null when closed */
    int logical_width;       /* window size in UI units */
    int logical_height;
    int drawable_width;      /* GL drawable in pixels */
    int drawable_height;
    float scale;             /* UI scale: 1.0 at 96 DPI */
    float pointer_scale;     /* window (mouse) coordinates per UI unit */
    unsigned char quit_requested; /* set by the front end: the window was closed, or the
                                   * script or the smoke-frame limit asks to quit */
} LauncherPlatform;

/* Whether closing the platform (and a failed open) shuts SDL down; true by
 * default. A host that keeps SDL for its own window clears it. */
void launcher_platform_set_quit_sdl(bool flag);

/* Clears the record and opens the window and its context at the requested
 * size (0 x 0: SDL's choice of size, no fitting). False on failure, with
 * a line on stderr and everything opened so far released. */
bool launcher_platform_open(LauncherPlatform* platform, const char* title, int width, int height);

/* Re-reads the window and drawable sizes and works out the scales; the front
 * end calls it after every resize. */
void launcher_platform_refresh_metrics(LauncherPlatform* platform);

/* Sets the window icon from an image file; a file that does not decode
 * leaves the icon as it was. */
void launcher_platform_set_icon(LauncherPlatform* platform, const char* path);

/* Swaps the window's GL buffers. */
void launcher_platform_present(LauncherPlatform* platform);

/* Deletes the context, destroys the window, resets SDL's GL attributes and,
 * with the quit flag set, shuts SDL down. */
void launcher_platform_close(LauncherPlatform* platform);

/* The UI scale LNG_FORCE_SCALE forces, else 0. */
float launcher_platform_forced_scale(void);

/* The size the window is created at for a request: the request times the
 * forced scale, else fitted to the usable area (LNG_FORCE_USABLE_BOUNDS,
 * else display 0's when SDL's video is up). */
void launcher_platform_initial_size(int width, int height, int* out_width, int* out_height);

/* ---- The arithmetic, without SDL ---- */

/* A usable display area; w or h of 0 or less means none. */
typedef struct LauncherArea {
    int x, y, w, h;
} LauncherArea;

/* The value of LNG_FORCE_SCALE (1 < f <= 4), else 0. */
float launcher_parse_force_scale(const char* text);

/* LNG_FORCE_USABLE_BOUNDS as an area at 0,0: "WxH" with both above 0 and
 * nothing after; false (area untouched) otherwise. */
bool launcher_parse_usable_bounds(const char* text, LauncherArea* area);

/* The size the window is created at, before the forced scale: the request
 * shrunk to fit `area` less 64 pixels each way, keeping its shape, and held
 * at 820 x 600 or more where the area allows. `area` may be null. */
void launcher_fit_initial_size(int width, int height, const LauncherArea* area, int* out_width, int* out_height);

/* Where the window goes once its real scale is known. */
typedef struct LauncherPlacement {
    int width, height;
    int x, y;
    bool centred;   /* no area: centre on the screen (x and y unused) */
    bool maximise;
    bool resize;    /* false: leave the window as it is */
} LauncherPlacement;

/* Borders are the window frame's top, left, bottom and right. `area` may
 * be null (no usable-area information). */
LauncherPlacement launcher_fit_created_window(int width, int height, float pointer_scale, const LauncherArea* area,
                                              int top, int left, int bottom, int right);

typedef struct LauncherMetrics {
    int logical_width, logical_height;
    float scale;
    float pointer_scale;
} LauncherMetrics;

/* Scales from the window size, the drawable size and the display's
 * horizontal DPI (0 or less: unknown); `forced_scale` above 0 replaces the
 * scale worked out. */
LauncherMetrics launcher_compute_metrics(int window_width, int window_height, int drawable_width,
                                         int drawable_height, float dpi, float forced_scale);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif
