// The plug-ins' preferences live in the mod runtime's record, so a catalog
// initialisation resets them with everything else.
#include "src/runtime/mods/mod_view.h"

#include "src/runtime/mods/mod_catalog.h"

using korvane::mods::state;

extern "C" {

int gba_mod_set_adaptive_view_enabled(int enabled) {
    state().adaptive_view = enabled != 0;
    return 1;
}

int gba_mod_set_diagnostic_replay_enabled(int enabled) {
    if (enabled != 0 && enabled != 1) return 0;
    state().diagnostic_replay = enabled;
    return 1;
}

int gba_mod_set_internal_resolution(unsigned scale) {
    if (scale > 128) return 0;
    state().internal_resolution = static_cast<i32>(scale);
    return 1;
}

int gba_mod_set_view_width(int width) {
    if (width != 0 && (width < 240 || width > 65535)) return 0;
    state().view_width = width;
    return 1;
}

int gba_mod_internal_resolution() { return state().internal_resolution; }

int gba_mod_adaptive_view_enabled() { return state().adaptive_view ? 1 : 0; }

int gba_mod_view_width() { return state().view_width; }

int gba_mod_diagnostic_replay_enabled() { return state().diagnostic_replay; }

}  // extern "C"
