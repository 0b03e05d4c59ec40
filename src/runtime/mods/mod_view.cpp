// Stand-in until the mod runtime lands: no mod has an opinion on the view.
#include "src/runtime/mods/mod_view.h"

extern "C" {

int gba_mod_internal_resolution() { return 0; }

int gba_mod_adaptive_view_enabled() { return 0; }

int gba_mod_view_width() { return 0; }

int gba_mod_diagnostic_replay_enabled() { return -1; }

}  // extern "C"
