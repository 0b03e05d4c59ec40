// The MODS page's features view and a mod option's control, until they are
// built: nothing (the page shows an empty body on it).
#include "launcher/ui/launcher_pages.h"
#include "launcher/ui/standin_calls.h"

void draw_mod_features(LauncherModel*, const LauncherTheme*) { standin_record("draw_mod_features"); }

void draw_mod_feature_option(LauncherModel*, const RecompLauncherCModFeature*, const RecompLauncherCModOption*) {
    standin_record("draw_mod_feature_option");
}
