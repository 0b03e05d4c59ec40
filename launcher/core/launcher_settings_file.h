/* The settings file of the one profile whose launcher keeps its settings in
 * config.ini itself ("SUPER NINTENDO"): loaded into the settings block before
 * the model is built, and the changed keys written back after the window
 * closes, each through the settings-file key writer so that every other line
 * of the file stays. Every other profile (GBA included) leaves the file to
 * its host: both operations then do nothing. Launcher UI thread only.
 * Compiles as C11 and as C++. */
#ifndef KORVANE_LAUNCHER_CORE_LAUNCHER_SETTINGS_FILE_H
#define KORVANE_LAUNCHER_CORE_LAUNCHER_SETTINGS_FILE_H

#include "launcher/core/launcher_ng_capi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when the config's system name is "SUPER NINTENDO" (any letter case). */
int launcher_settings_supported(const RecompLauncherCConfig* config);

/* Reads the profile's keys from the config's `config_path` ("config.ini"
 * when empty) into `settings`; a value of the wrong form or out of range is
 * ignored. Nothing without both records or for another profile. */
void launcher_settings_load(RecompLauncherCSettings* settings, const RecompLauncherCConfig* config);

/* Writes each key whose value in `current` differs from `before`. */
void launcher_settings_save(const RecompLauncherCSettings* current, const RecompLauncherCSettings* before,
                            const RecompLauncherCConfig* config);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif
