// The confirmation modals, until they are built: nothing.
#include "launcher/ui/launcher_pages.h"
#include "launcher/ui/standin_calls.h"

void draw_confirmation_modals(LauncherModel*, const LauncherTheme*) { standin_record("draw_confirmation_modals"); }
