// The scripted driver, until it is built: no script, nothing to step.
#include "launcher/ui/launcher_debug.h"

void launcher_debug_init() {}
void launcher_debug_step(LauncherPlatform*, LauncherModel*) {}
bool launcher_debug_step_pending(LauncherPlatform*) { return false; }
