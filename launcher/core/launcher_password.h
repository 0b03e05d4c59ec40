/* The game password shown in the save row of other console profiles (the GBA
 * profile shows none). Only the reload exists so far; it leaves the shown
 * password empty until the password files are read. Compiles as C11 and as
 * C++. */
#ifndef KORVANE_LAUNCHER_CORE_LAUNCHER_PASSWORD_H
#define KORVANE_LAUNCHER_CORE_LAUNCHER_PASSWORD_H

#include "launcher/core/launcher_model.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Refills `password_text`: empty for now. */
void launcher_model_password_reload(LauncherModel* model);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif
