// The ROM patch and mod pages, until they are built: nothing (the MODS view
// shows an empty body).
#include "launcher/ui/launcher_pages.h"
#include "launcher/ui/standin_calls.h"
#include "launcher/core/launcher_text.h"

void draw_rom_patch(LauncherModel*, const LauncherTheme*) { standin_record("draw_rom_patch"); }
void draw_mod_catalog_diagnostics(LauncherModel*, const LauncherTheme*) { standin_record("draw_mod_catalog_diagnostics"); }
void draw_mod_features(LauncherModel*, const LauncherTheme*) { standin_record("draw_mod_features"); }
void draw_mod_packages(LauncherModel*, const LauncherTheme*) { standin_record("draw_mod_packages"); }

void draw_mod_feature_option(LauncherModel*, const RecompLauncherCModFeature*, const RecompLauncherCModOption*) {
    standin_record("draw_mod_feature_option");
}

void mod_note_error(LauncherModel* model) {
    if (model == nullptr) return;
    const RecompLauncherCModProvider* p = model->mod_provider;
    const char* text = p != nullptr && p->error != nullptr ? p->error(p->user_data) : nullptr;
    safe_copy(model->mod_status_text, sizeof model->mod_status_text,
              text != nullptr && text[0] != '\0' ? text : "The mod operation failed.");
}
