/* The settings file of the one profile whose launcher keeps its settings in
 * config.ini itself ("SUPER NINTENDO"): loaded into the settings block before
 * the model is built, and the changed keys written back after the window
 * closes. Every other profile leaves the file to its host. Launcher UI
 * thread only. Compiles as C11 and as C++. */
#ifndef KORVANE_LAUNCHER_CORE_LAUNCHER_SETTINGS_FILE_H
#define KORVANE_LAUNCHER_CORE_LAUNCHER_SETTINGS_FILE_H

#include "launcher/core/launcher_ng_capi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Reads the profile's keys into `settings`; nothing without both records. */
void launcher_settings_load(RecompLauncherCSettings* settings, const RecompLauncherCConfig* config);

/* Writes each key whose value in `current` differs from `before`. */
void launcher_settings_save(const RecompLauncherCSettings* current, const RecompLauncherCSettings* before,
                            const RecompLauncherCConfig* config);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif
