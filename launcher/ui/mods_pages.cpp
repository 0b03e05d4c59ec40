// The MODS page's features view, until it is built: nothing (the page shows
// an empty body on it).
#include "launcher/ui/launcher_pages.h"
#include "launcher/ui/standin_calls.h"

void draw_mod_features(LauncherModel*, const LauncherTheme*) { standin_record("draw_mod_features"); }
