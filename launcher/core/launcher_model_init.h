/* The start and the end of a launcher run: `launcher_model_init` builds a
 * ready model from the host's configuration and saved settings (copying the
 * description, repairing every out-of-range setting, choosing the system
 * profile, selecting the remembered or given game image, checking the BIOS
 * and setting the first screen), and `launcher_model_commit` hands the live
 * settings back. Initialisation cannot fail. Launcher UI thread only.
 * Compiles as C11 and as C++. */
#ifndef KORVANE_LAUNCHER_CORE_LAUNCHER_MODEL_INIT_H
#define KORVANE_LAUNCHER_CORE_LAUNCHER_MODEL_INIT_H

#include "launcher/core/launcher_model.h"

#ifdef __cplusplus
extern "C" {
#endif

/* `settings`, `config` and `rom_in` (the host's current game image) may be
 * null; the config's texts and lists are borrowed for the whole run. */
void launcher_model_init(LauncherModel* model, const RecompLauncherCSettings* settings,
                         const RecompLauncherCConfig* config, const char* rom_in);

/* Copies the live settings into `out` (when given) and remembers a verified
 * cartridge image in the ROM cache file. */
void launcher_model_commit(LauncherModel* model, RecompLauncherCSettings* out);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif
