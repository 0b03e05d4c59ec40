/* The model operations the launcher's pages call: the players shown (view
 * switching, whether the Mods page may open and whether a BIOS applies are
 * the setting and BIOS rules' own, included here for the pages). Compiles as
 * C11 and as C++. */
#ifndef KORVANE_LAUNCHER_CORE_LAUNCHER_MODEL_OPS_H
#define KORVANE_LAUNCHER_CORE_LAUNCHER_MODEL_OPS_H

#include <stdbool.h>

#include "launcher/core/launcher_bios_check.h"
#include "launcher/core/launcher_bios_status.h"
#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_setting_rules.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Players shown: `players` within 1..8, 2 on PlayStation without the
 * multitap; 1 without a model. */
int launcher_model_visible_player_count(const LauncherModel* model);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif
