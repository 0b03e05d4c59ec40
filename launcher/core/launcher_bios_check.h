/* The launcher's verdict on the BIOS the game needs: the host's BIOS-verify
 * callback judges the chosen path, and the model keeps whether it is usable
 * and the one-line message shown under the BIOS row. The model never reads
 * the BIOS itself. Launcher UI thread only. Compiles as C11 and as C++. */
#ifndef KORVANE_LAUNCHER_CORE_LAUNCHER_BIOS_CHECK_H
#define KORVANE_LAUNCHER_CORE_LAUNCHER_BIOS_CHECK_H

#include <stdbool.h>

#include "launcher/core/launcher_model.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Judges the settings' `bios_path` again: `bios_ok`, `bios_warning`,
 * `bios_needs_regen`, `bios_builtin` and `bios_message`; clears
 * `bios_rejected`. */
void launcher_model_refresh_bios_status(LauncherModel* model);

/* The BIOS setting applies: the host requires a BIOS and no built-in
 * replacement is in use. */
bool launcher_model_bios_applies(const LauncherModel* model);

/* The BIOS applies and the chosen one is not usable. */
bool launcher_model_bios_missing(const LauncherModel* model);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif
