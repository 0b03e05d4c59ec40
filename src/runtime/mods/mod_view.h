// What the activated mod plug-ins ask of a session's view and diagnostics:
// an internal resolution, the adaptive view, a view width and the
// replay-capture preference. Every plug-in activation pass starts them from
// "no preference"; the session reads them after it.
#pragma once

extern "C" {

// Setters for activation functions: 1 stored, 0 refused (nothing changes).
// Adaptive view: stores whether `enabled` is non-zero; always 1.
int gba_mod_set_adaptive_view_enabled(int enabled);
// Replay capture on (1) or off (0); nothing else, -1 included, is accepted.
int gba_mod_set_diagnostic_replay_enabled(int enabled);
// Internal-resolution factor 1 to 128, or 0 for none.
int gba_mod_set_internal_resolution(unsigned scale);
// View width 240 to 65535 pixels, or 0 for none.
int gba_mod_set_view_width(int width);

// Internal-resolution scale the mods ask for; 0: no opinion.
int gba_mod_internal_resolution();
// 1 when the mods enable the adaptive (resize-driven) view, else 0.
int gba_mod_adaptive_view_enabled();
// View width the mods ask for; 0: no opinion.
int gba_mod_view_width();
// Replay capture on (1) or off (0); -1: no opinion.
int gba_mod_diagnostic_replay_enabled();

}  // extern "C"
