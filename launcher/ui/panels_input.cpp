// The input and hotkeys panels and the ASSIST TOOLS page, until they are
// built: nothing.
#include "launcher/ui/launcher_pages.h"
#include "launcher/ui/standin_calls.h"

void panel_input_draw(LauncherModel*, const LauncherTheme*) { standin_record("panel_input_draw"); }
void panel_hotkeys_draw(LauncherModel*, const LauncherTheme*) { standin_record("panel_hotkeys_draw"); }
void draw_assist_tools(LauncherModel*, const LauncherTheme*) { standin_record("draw_assist_tools"); }
bool avail_input(const LauncherModel* model) { return model->virtual_stylus_offered != 0; }
