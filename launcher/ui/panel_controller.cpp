// The player panel, until it is built: nothing.
#include "launcher/ui/launcher_pages.h"
#include "launcher/ui/standin_calls.h"

void panel_controller_draw(LauncherModel*, const LauncherTheme*) { standin_record("panel_controller_draw"); }
