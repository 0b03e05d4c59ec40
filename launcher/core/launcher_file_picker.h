/* The launcher's file and folder pickers over the platform's dialogs, with
 * one result convention: the try operations answer 1 picked, 0 cancelled or
 * refused, -1 when there is no buffer or no dialog can be shown (the front
 * end then uses its own browser); the others 1 or 0. The buffer is emptied
 * first; a chosen path that does not fit it is refused, never cut. An open
 * pick with patterns must match one of them, else a warning is shown and
 * nothing is picked. Launcher UI thread only; the dialogs block it. Compiles
 * as C11 and as C++. */
#ifndef KORVANE_LAUNCHER_CORE_LAUNCHER_FILE_PICKER_H
#define KORVANE_LAUNCHER_CORE_LAUNCHER_FILE_PICKER_H

#include <stdbool.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when a dialog can be shown. */
int launcher_native_file_picker_available(void);

int launcher_pick_rom(char* buffer, size_t size);
int launcher_try_pick_folder(const char* title, char* buffer, size_t size);
int launcher_try_pick_folder_in(const char* title, const char* start, char* buffer, size_t size);
bool launcher_pick_folder(const char* title, char* buffer, size_t size);
/* `patterns` such as "*.gba"; a null list or a count of 0 is no filter. */
int launcher_try_pick_file(const char* title, const char* const* patterns, int count, const char* filter_label,
                           char* buffer, size_t size);
int launcher_pick_file(const char* title, const char* const* patterns, int count, const char* filter_label,
                       char* buffer, size_t size);
int launcher_try_pick_save_file(const char* title, const char* const* patterns, int count, const char* filter_label,
                                char* buffer, size_t size);
int launcher_pick_save_file(const char* title, const char* const* patterns, int count, const char* filter_label,
                            char* buffer, size_t size);

/* Whether `path`'s file name (after the later of "/" and "\") matches one of
 * the patterns: "*" and "*.*" match anything, "*.ext" the whole extension
 * without regard to ASCII case. */
bool launcher_picker_accepts(const char* path, const char* const* patterns, int count);

/* With RECOMP_UI_PICKER_SELFTEST set (not empty, "0" or "false"): prints
 * whether a dialog is available, opens the game-file picker when one is,
 * prints its result and whether the built-in browser stands in, and returns
 * 1; otherwise 0. */
int launcher_file_picker_selftest(void);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif
