// The footer with PLAY, until it is built: nothing.
#include "launcher/ui/launcher_pages.h"
#include "launcher/ui/standin_calls.h"

void draw_footer(LauncherModel*, const LauncherTheme*) { standin_record("draw_footer"); }
