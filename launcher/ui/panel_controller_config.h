// The controller page: one player's input source, deadzone, motion meter,
// binding table with its automatic mapping, and the assist shortcuts.
#pragma once

#include <cstring>

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_theme.h"

// The model's system profile is `id`.
inline bool profile_is(const LauncherModel* m, const char* id) {
    return m->profile != nullptr && m->profile->id != nullptr && std::strcmp(m->profile->id, id) == 0;
}
// The host keeps the bindings in the settings block (never for PlayStation).
inline bool model_bindings_mode(const LauncherModel* m) { return m->model_bindings != 0 && !profile_is(m, "psx"); }

// The player an "Auto Map All" run belongs to; -1 when idle (the step is
// s_automap_i, which the window loop reads).
extern int s_automap_player;
// Ends an "Auto Map All" run; the bindings it made stay.
void controller_page_end_automap();

// The whole page for the model's player tab.
void draw_controller_config_view(LauncherModel* model, const LauncherTheme* theme);

// The name of binding action b: the profile's own name for it, else the
// launcher's.
const char* controller_action_name(const LauncherModel* model, int b);
// A section caption of the controller page, in accent2.
void controller_section_header(const LauncherTheme& theme, const char* text);
