// The memory-card and pak panels and the game card's save row, until they
// are built: nothing; neither panel is available to a cartridge profile
// without a battery save.
#include "launcher/ui/launcher_pages.h"
#include "launcher/ui/standin_calls.h"

void panel_save_draw(LauncherModel*, const LauncherTheme*) { standin_record("panel_save_draw"); }
void panel_tpak_draw(LauncherModel*, const LauncherTheme*) { standin_record("panel_tpak_draw"); }
void draw_save_row(LauncherModel*, const LauncherTheme&) { standin_record("draw_save_row"); }

bool avail_save(const LauncherModel* model) {
    if (model->profile == nullptr) return false;
    if (model->profile->save_kind == LAUNCHER_SAVE_MEMCARDS) return true;
    return model->profile->save_kind == LAUNCHER_SAVE_CARTRIDGE && model->save_offered != 0;
}
bool avail_tpak(const LauncherModel* model) {
    return model->tpak_offered != 0 && model->profile != nullptr && model->profile->tpak != 0;
}
