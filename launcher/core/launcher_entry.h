/* The launcher's entry: one call shows the launcher and tells the host what
 * the user decided. The host fills a RecompLauncherCConfig describing the
 * game and a RecompLauncherCSettings block with the current settings; the
 * entry owns the window, the model, the theme and the front-end loop for the
 * run, and never starts the game itself. Before it shows anything it serves
 * the file-picker self-test and the hand-off of a pending netplay launch
 * record (RECOMP_NETPLAY_LAUNCH). Main thread only. Compiles as C11 and as
 * C++. The launcher's window defines it (launcher/ui/launcher_entry.cpp), so
 * the layers below the window call it through this header alone. */
#ifndef KORVANE_LAUNCHER_CORE_LAUNCHER_ENTRY_H
#define KORVANE_LAUNCHER_CORE_LAUNCHER_ENTRY_H

#include <stddef.h>

#include "launcher/core/launcher_ng_capi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Results of recomp_launcher_run_window. */
enum {
    RECOMP_LAUNCHER_PLAY = 0,      /* play rom_out; settings committed (or the netplay record filled) */
    RECOMP_LAUNCHER_CLOSED = 1,    /* closed (settings committed, netplay_launch zeroed) or a hand-off failed */
    RECOMP_LAUNCHER_NOT_SHOWN = 2, /* the picker self-test ran or the window did not open; nothing touched */
    RECOMP_LAUNCHER_RELAUNCH = 3,  /* restart the program; settings committed, rom_out filled */
    RECOMP_LAUNCHER_DISCARDED = 4  /* ended with the model's no_commit set; nothing touched */
};

/* One launcher run. `title` null: "Launcher". `config` may be null (a bare
 * launcher with the default profile); `reserved` is not read; `rom_in` is
 * the image the host already knows (may be null); `rom_out` (may be null or
 * of size 0) receives the image to play, cut to fit. The window's logical
 * size is kept in "launcher-window.ini" beside the config's `config_path`. */
int recomp_launcher_run_window(const char* title, RecompLauncherCSettings* settings,
                               const RecompLauncherCConfig* config, void* reserved, const char* rom_in,
                               char* rom_out, size_t rom_out_size);

/* Whether closing the launcher window may shut SDL down: a host that keeps
 * using SDL afterwards passes 1. */
void recomp_launcher_set_preserve_sdl(int preserve_sdl);

/* The two calls above, one entry each. */
typedef struct RecompLauncherWindow {
    int (*run_window)(const char* title, RecompLauncherCSettings* settings, const RecompLauncherCConfig* config,
                      void* reserved, const char* rom_in, char* rom_out, size_t rom_out_size);
    void (*set_preserve_sdl)(int preserve_sdl);
} RecompLauncherWindow;

/* Replaces both for the whole process (a test program answers in place of
 * the window); NULL restores the window's. The table must outlive its
 * installation. */
void recomp_launcher_set_window(const RecompLauncherWindow* window);

/* The program a relaunch asked for (the last run ended with 3 and the model
 * named a freshly built program), cut to fit and terminated: 1; 0 without a
 * buffer or a recorded program. */
int recomp_launcher_relaunch_exe(char* buf, size_t size);

/* A value of launcher-window.ini: a decimal integer from 200 to 16384, then
 * nothing but spaces, tabs, CR or LF; anything else gives 0. */
int launcher_window_dimension(const char* text);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif
