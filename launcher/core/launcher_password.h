/* The game password shown in the save row of other console profiles (the GBA
 * profile shows none) and the NES profile's light-gun switches. Only the
 * reload and the commit exist so far: the commit stores nothing, and the
 * reload leaves the shown password empty until the password files are read. The light-gun toggles flip the model's switch and store
 * nothing yet. Compiles as C11 and as C++. */
#ifndef KORVANE_LAUNCHER_CORE_LAUNCHER_PASSWORD_H
#define KORVANE_LAUNCHER_CORE_LAUNCHER_PASSWORD_H

#include "launcher/core/launcher_model.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Refills `password_text`: empty for now. */
void launcher_model_password_reload(LauncherModel* model);
/* Stores a password the user entered, then reloads: nothing is stored yet,
 * so the shown password stays empty. */
void launcher_model_password_commit(LauncherModel* model, const char* text);

/* Flip `zapper_mouse` (the light gun follows the mouse) or
 * `zapper_crosshair` (a crosshair in place of the system cursor). */
void launcher_model_toggle_zapper_mouse(LauncherModel* model);
void launcher_model_toggle_zapper_crosshair(LauncherModel* model);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif
