/* What the launcher bindings do with the connected controllers each frame
 * and at launch: the PlayStation players matched to their controllers, and
 * the SNES players' controller names filled in. Other profiles are left
 * alone. UI thread only. */
#ifndef KORVANE_LAUNCHER_BINDS_LAUNCHER_BINDS_PADS_H
#define KORVANE_LAUNCHER_BINDS_LAUNCHER_BINDS_PADS_H

#include "launcher/core/launcher_input.h"
#include "launcher/core/launcher_model.h"

extern "C" {

void launcher_binds_sync_psx_pad_sources(LauncherModel* model, const LauncherGamepadInfo* pads, int count);
void launcher_binds_hydrate_snes_pad_names(LauncherModel* model, const LauncherGamepadInfo* pads, int count);
void launcher_binds_prepare_psx_launch(LauncherModel* model, const LauncherGamepadInfo* pads, int count);

}  // extern "C"

#endif
