// The launcher front end's entry: the window's frame loop over an open
// launcher window, the model and the theme, run on the calling thread.
#pragma once

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_platform.h"
#include "launcher/core/launcher_theme.h"

extern "C" {

// Runs until the user plays, relaunches or closes the window and returns the
// model's final action: 1 play, 3 relaunch, 2 closed, or 0 when the window
// was closed while a preparation job was running.
int launcher_backend_run(LauncherPlatform* platform, LauncherModel* model, const LauncherTheme* theme);

}  // extern "C"
