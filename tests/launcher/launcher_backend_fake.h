// A scripted launcher front end for the entry's window tests: the test says
// what the front end does with the open window and the model, and what it
// returns. Without a script it presses PLAY at once.
#pragma once

#include <functional>

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_platform.h"
#include "launcher/core/launcher_theme.h"

namespace kvtest {

using LauncherBackendScript = std::function<int(LauncherPlatform*, LauncherModel*, const LauncherTheme*)>;

// Replaces the script; an empty one restores PLAY at once.
void set_launcher_backend_script(LauncherBackendScript script);

// How often the front end ran since the last set_launcher_backend_script.
int launcher_backend_runs();

}  // namespace kvtest
