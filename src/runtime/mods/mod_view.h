// What the mods contribute to a session's view and diagnostics: an internal
// resolution, the adaptive view, a view width and the replay-capture opinion.
#pragma once

extern "C" {

// Internal-resolution scale the mods ask for; 0 or less: no opinion.
int gba_mod_internal_resolution();
// Non-zero when the mods enable the adaptive (resize-driven) view.
int gba_mod_adaptive_view_enabled();
// View width the mods ask for; 0 or less: no opinion.
int gba_mod_view_width();
// Replay capture on (1) or off (0); negative: no opinion.
int gba_mod_diagnostic_replay_enabled();

}  // extern "C"
