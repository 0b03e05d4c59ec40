// The audio, system, solar, install and identity panels, until they are
// built: nothing; their availability tests.
#include "launcher/ui/launcher_pages.h"
#include "launcher/ui/standin_calls.h"

#include "launcher/core/launcher_desktop_entry.h"
#include "launcher/core/launcher_bios_check.h"
#include "launcher/core/launcher_bios_status.h"
#include "launcher/core/launcher_media_settings.h"
#include "launcher/core/launcher_setting_rules.h"
#include "src/platform/paths.h"

void panel_audio_draw(LauncherModel*, const LauncherTheme*) { standin_record("panel_audio_draw"); }
void panel_system_draw(LauncherModel*, const LauncherTheme*) { standin_record("panel_system_draw"); }
void panel_solar_draw(LauncherModel*, const LauncherTheme*) { standin_record("panel_solar_draw"); }
void panel_install_draw(LauncherModel*, const LauncherTheme*) { standin_record("panel_install_draw"); }
void panel_identity_draw(LauncherModel*, const LauncherTheme*) { standin_record("panel_identity_draw"); }

bool avail_system(const LauncherModel* model) { return launcher_model_bios_applies(model); }
bool avail_solar(const LauncherModel* model) { return model->solar_offered != 0; }
bool avail_identity(const LauncherModel* model) { return model->identity_offered != 0; }
bool avail_install(const LauncherModel*) {
    return !korvane::platform::executable_path().empty() && (lde_supported(LDE_DESKTOP) || lde_supported(LDE_MENU));
}

bool audio_panel_is_tall(const LauncherModel* m) { return m->spu_hq_offered || m->language_count > 0; }
