// The scripted launcher driver (LNG_SCRIPT): one command per frame, run by
// the window loop after the frame is rendered and before it is presented.
#pragma once

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_platform.h"

// Reads the script, once per window loop.
void launcher_debug_init();
// One step with the model; sets the model's action to 2 when the script ends.
void launcher_debug_step(LauncherPlatform* platform, LauncherModel* model);
// One step of the commands that need no model, while a job runs; true when
// the script has ended and the launcher is to close.
bool launcher_debug_step_pending(LauncherPlatform* platform);
