// The ROM patch and mod pages, until they are built: nothing (the MODS view
// shows an empty body).
#include "launcher/ui/launcher_pages.h"
#include "launcher/ui/standin_calls.h"

void draw_rom_patch(LauncherModel*, const LauncherTheme*) { standin_record("draw_rom_patch"); }
void draw_mod_catalog_diagnostics(LauncherModel*, const LauncherTheme*) { standin_record("draw_mod_catalog_diagnostics"); }
void draw_mod_features(LauncherModel*, const LauncherTheme*) { standin_record("draw_mod_features"); }
void draw_mod_packages(LauncherModel*, const LauncherTheme*) { standin_record("draw_mod_packages"); }
