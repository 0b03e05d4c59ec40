// The PlayStation and SNES controller matching, until those profiles' stores
// are built: nothing to match (the GBA profile never needs it).
#include "launcher/binds/launcher_binds_pads.h"

extern "C" {

void launcher_binds_sync_psx_pad_sources(LauncherModel*, const LauncherGamepadInfo*, int) {}
void launcher_binds_hydrate_snes_pad_names(LauncherModel*, const LauncherGamepadInfo*, int) {}
void launcher_binds_prepare_psx_launch(LauncherModel*, const LauncherGamepadInfo*, int) {}

}  // extern "C"
