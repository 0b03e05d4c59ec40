/* The launcher bindings: the one door through which the launcher's screens
 * read and change key and controller bindings. For now only the load, which
 * leaves the model's default binding texts as they are. Launcher UI thread
 * only. Compiles as C11 and as C++. */
#ifndef KORVANE_LAUNCHER_BINDS_LAUNCHER_BINDS_H
#define KORVANE_LAUNCHER_BINDS_LAUNCHER_BINDS_H

#include "launcher/core/launcher_model.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Remembers the settings-file and key-binding-file paths (null or empty:
 * the defaults) and fills the model's binding texts for its profile. */
void launcher_binds_load(LauncherModel* model, const char* config_path, const char* keybinds_path);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif
