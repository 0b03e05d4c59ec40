// The MODS page's features view and the Quick Mods card, until they are
// built: nothing (the page shows an empty body on it, the card its frame).
#include "launcher/ui/launcher_pages.h"
#include "launcher/ui/standin_calls.h"

void draw_mod_features(LauncherModel*, const LauncherTheme*) { standin_record("draw_mod_features"); }
void draw_quick_mods(LauncherModel*) { standin_record("draw_quick_mods"); }
