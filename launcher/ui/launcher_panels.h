// The launcher's screens, assembled from named panels: the panel registry,
// the lookups over it and the profile's page lists, the window frame drawn
// once a frame (header, navigation, the current page, the footer, the
// modals), the dashboard and the settings page.
#pragma once

#include "launcher/core/launcher_image.h"
#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_theme.h"
#include "launcher/ui/imgui_compat.h"

// One panel: its page (0 dashboard, 1 settings, 2 controller page), its
// column (0 main, 1 side, 2 outside the columns), an availability test
// (null: always) and its draw function.
struct LauncherPanelDesc {
    const char* id;
    int page;
    int column;
    bool (*available)(const LauncherModel* model);
    void (*draw)(LauncherModel* model, const LauncherTheme* theme);
};

// Every panel once, then a row whose id is null.
extern const LauncherPanelDesc kPanelRegistry[];

extern "C" {
const LauncherPanelDesc* launcher_panels_all(void);
const LauncherPanelDesc* launcher_panel_find(const char* id);
bool launcher_panel_available(const LauncherPanelDesc* row, const LauncherModel* model);
}

// The registry row for `id` when the profile list names it and it is
// available; null otherwise.
const LauncherPanelDesc* find_composed(const char* const* list, const char* id, const LauncherModel* model);

// The whole launcher window, once a frame.
void draw_ui(LauncherModel* model, const LauncherTheme* theme, float logical_width);
// The PLAY page at `width`, and the SETTINGS page.
void draw_dashboard(LauncherModel* model, const LauncherTheme* theme, float width);
void draw_settings(LauncherModel* model, const LauncherTheme* theme);

// The header's pictures, loaded by the window loop: the logo beside the
// title and the wordmark under it (id 0: none).
extern LauncherTexture g_brand;
extern LauncherTexture g_wordmark;

// Layout state the panels read.
extern float g_game_visible_h;
extern bool g_game_fill_h;
extern bool g_save_fill_h;
extern bool g_settings_two_col;
extern int g_desc_view;
extern char g_desc_title[96];
extern const char* g_desc_help;
// The navigation underline: its x (negative until first drawn) and width.
extern float s_ul_x;
extern float s_ul_w;
