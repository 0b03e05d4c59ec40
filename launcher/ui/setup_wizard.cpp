// The first-run setup modal, until it is built: nothing.
#include "launcher/ui/launcher_pages.h"
#include "launcher/ui/standin_calls.h"

void draw_setup_wizard_modal(LauncherModel*, const LauncherTheme*) { standin_record("draw_setup_wizard_modal"); }
