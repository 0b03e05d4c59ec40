/* The model operations the launcher's pages call: view switching, whether
 * the Mods page may open, the players shown and whether a BIOS applies.
 * Compiles as C11 and as C++. */
#ifndef KORVANE_LAUNCHER_CORE_LAUNCHER_MODEL_OPS_H
#define KORVANE_LAUNCHER_CORE_LAUNCHER_MODEL_OPS_H

#include <stdbool.h>

#include "launcher/core/launcher_model.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Views 0..9 (any other value is ignored), with the netplay view state. */
void launcher_model_set_view(LauncherModel* model, int view);
/* The Mods page may open: no job runs and the run commits, and a disc
 * profile has an accepted disc. */
bool launcher_model_can_open_mods(const LauncherModel* model);
/* Players shown: `players` within 1..8, 2 on PlayStation without the
 * multitap; 1 without a model. */
int launcher_model_visible_player_count(const LauncherModel* model);
/* A BIOS is needed and not built in. */
bool launcher_model_bios_applies(const LauncherModel* model);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif
