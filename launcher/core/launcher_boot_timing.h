/* Boot-timing marks: an optional trace on stderr of how long the launcher's
 * start-up and shutdown steps take. PSX_LAUNCHER_BOOT_TIMING, else
 * LNG_BOOT_TIMING, switches them on unless its value starts with "0"; the
 * decision is taken at the first mark and holds for the process. Launcher
 * window thread only. Compiles as C11 and as C++. */
#ifndef KORVANE_LAUNCHER_CORE_LAUNCHER_BOOT_TIMING_H
#define KORVANE_LAUNCHER_CORE_LAUNCHER_BOOT_TIMING_H

#ifdef __cplusplus
extern "C" {
#endif

/* Prints "[boot-timing] +<step> ms  total <since the first mark> ms  <label>"
 * when marks are on; a null or empty label reads "?". */
void launcher_boot_timing_mark(const char* label);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif
