/* The rules of the launcher's settings screens: every button, arrow and
 * slider of the settings, display and audio screens calls one of these, and
 * every value shown beside a control comes from the matching label.
 *
 * Each rule has an offer test, a change and a label. The offer is a
 * capability the host's configuration gave the model (a field ending in
 * _offered, or a list) or a field of the system profile; a setter of a
 * setting that is not offered keeps the value and does nothing. Values out
 * of range are clamped or ignored as each operation says; nothing reports an
 * error. A null model is ignored: setters do nothing, queries give 0 or
 * false, labels give their first default label.
 *
 * Labels are in the current launcher language (launcher_i18n_text); texts
 * that come from the host's configuration are shown as the host gave them.
 * A label is valid until the next call of the same operation; formatted
 * labels are cut to their buffer. Launcher UI thread only.
 * Compiles as C11 and as C++. */
#ifndef KORVANE_LAUNCHER_CORE_LAUNCHER_SETTING_RULES_H
#define KORVANE_LAUNCHER_CORE_LAUNCHER_SETTING_RULES_H

#include <stdbool.h>

#include "launcher/core/launcher_model.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Screens (`view`). 8 and 9 are further netplay pages without a name. */
enum {
    LAUNCHER_VIEW_DASHBOARD = 0,
    LAUNCHER_VIEW_SETTINGS = 1,
    LAUNCHER_VIEW_CONTROLLER = 2,
    LAUNCHER_VIEW_NETPLAY = 3,
    LAUNCHER_VIEW_MODS = 4,
    LAUNCHER_VIEW_ASSIST = 5,
    LAUNCHER_VIEW_CREDITS = 6,
    LAUNCHER_VIEW_LOBBY = 7,
    LAUNCHER_VIEW_NETPLAY_MODE = 8,
    LAUNCHER_VIEW_NETPLAY_NEXT = 9
};

/* ---- Views and defaults ------------------------------------------------ */

/* Views 0..9, anything else ignored. Entering a netplay page (3, 7, 8, 9)
 * with netplay enabled tells the host (active 1) once; the Dashboard tells
 * it the netplay pages were left (0, 0). Leaving the Netplay page drops its
 * lobby request. */
void launcher_model_set_view(LauncherModel* model, int view);
/* The Controller page for `player` (clamped to 0..7). */
void launcher_model_open_config(LauncherModel* model, int player);
bool launcher_model_can_restore_defaults(const LauncherModel* model);
/* Opens the confirmation; only with defaults. */
void launcher_model_request_restore_defaults(LauncherModel* model);
/* Copies the defaults over the live settings (rewind depth, interval and
 * run-ahead normalised) and closes the confirmation; only with defaults. */
void launcher_model_restore_defaults(LauncherModel* model);
void launcher_model_cancel_restore_defaults(LauncherModel* model);
/* Restored and loaded settings alike: a rewind depth other than 50, 100,
 * 150 or 200 becomes 50, an interval other than 1, 4, 8, 12 or 15 becomes
 * 15 (the 30-frame interval is only ever chosen by cycling). */
void lm_repair_rewind_settings(RecompLauncherCSettings* settings);
/* "Dashboard" .. "Lobby" for 0..7, "?" otherwise. */
const char* launcher_view_name(int view);

/* ---- Display ----------------------------------------------------------- */

void launcher_model_cycle_scale(LauncherModel* model); /* 1..6, then 1 */
void launcher_model_set_scale(LauncherModel* model, int scale);
const char* launcher_model_scale_label(const LauncherModel* model); /* "3x" */

/* Linear on clears the sharp filter (when that is offered). */
void launcher_model_toggle_filter(LauncherModel* model);
/* Nearest -> Linear -> Sharp fractional -> Nearest; needs the sharp filter. */
void launcher_model_cycle_scaling_filter(LauncherModel* model);
const char* launcher_model_scaling_filter_label(const LauncherModel* model);

void launcher_model_toggle_affine_filter(LauncherModel* model);
void launcher_model_toggle_frame_blend(LauncherModel* model);
void launcher_model_set_run_ahead(LauncherModel* model, int frames); /* 0..4 */
void launcher_model_toggle_widescreen(LauncherModel* model);
void launcher_model_toggle_adaptive_view(LauncherModel* model);

/* One step through the view modes: the host's aspect labels, else the
 * built-in aspects its mask offers, else Native and 16:9 fixed; then
 * Adaptive when offered. */
void launcher_model_cycle_view_mode(LauncherModel* model);
const char* launcher_model_view_mode_label(const LauncherModel* model);
/* Built-in aspect 0 (4:3) always, 1 (16:9) and 2 (21:9) by the mask. */
bool launcher_model_aspect_offered(const LauncherModel* model, int choice);
void launcher_model_cycle_aspect(LauncherModel* model);
const char* launcher_model_aspect_label(const LauncherModel* model);
void launcher_model_cycle_display_layout(LauncherModel* model);
const char* launcher_model_display_layout_label(const LauncherModel* model);

/* Widened-view cells (0 reads as 8) + delta, clamped to 1..16; returns the
 * new count, 0 when the profile does not offer it. */
int launcher_model_ws_cells_delta(LauncherModel* model, int delta);
const char* launcher_model_ws_cells_label(const LauncherModel* model);

/* 960 -> 1280 -> 1600 -> 1920 -> 960, anything else 1280; returns it. */
int launcher_model_cycle_window_size(LauncherModel* model);
/* "1280 × 960": the width and the height of the chosen aspect. */
const char* launcher_model_window_size_label(const LauncherModel* model);

void launcher_model_cycle_fullscreen(LauncherModel* model); /* Off, Borderless, Exclusive */
void launcher_model_set_fullscreen(LauncherModel* model, int mode);
void launcher_model_toggle_fullscreen(LauncherModel* model);
const char* launcher_model_fullscreen_label(const LauncherModel* model);

/* The profile's screen kinds, else the built-in four. */
int launcher_model_screen_kind_count(const LauncherModel* model);
const char* launcher_model_screen_kind_name(const LauncherModel* model, int index);
void launcher_model_cycle_screen_kind(LauncherModel* model);
void launcher_model_set_screen_kind(LauncherModel* model, int index);
const char* launcher_model_screen_kind_label(const LauncherModel* model);

/* Turning scanlines on gives an unset strength 50 %. */
void launcher_model_toggle_scanlines(LauncherModel* model);
void launcher_model_set_scanline_strength_pct(LauncherModel* model, int percent); /* 1..100 */
int launcher_model_scanline_strength_pct(const LauncherModel* model);             /* 50 when unset */

/* ---- Video and renderer ------------------------------------------------ */

/* The chosen renderer is kept as an index and, with a host list of stable
 * ids, as that id, so that a saved choice survives a reordered list. */
bool launcher_model_renderer_offered(const LauncherModel* model);
int launcher_model_renderer_count(const LauncherModel* model);
const char* launcher_model_renderer_label_at(const LauncherModel* model, int index);
const char* launcher_model_renderer_label(const LauncherModel* model);
const char* launcher_model_renderer_note(const LauncherModel* model);
const char* launcher_model_renderer_id(const LauncherModel* model);
void launcher_model_set_renderer(LauncherModel* model, int index);
void launcher_model_set_renderer_id(LauncherModel* model, const char* id);
void launcher_model_toggle_renderer(LauncherModel* model);
/* After loading saved settings: finds the saved id again, else the first
 * renderer (or the first OpenGL one of a label list). */
void launcher_model_apply_renderer_settings(LauncherModel* model);

/* A non-empty shader path switches the presentation to OpenGL. */
void launcher_model_set_shader_path(LauncherModel* model, const char* path);
void launcher_model_clear_shader_path(LauncherModel* model);

int launcher_model_cycle_supersampling(LauncherModel* model); /* 1..4; returns it */
const char* launcher_model_supersampling_label(const LauncherModel* model);
void launcher_model_toggle_automatic_quality(LauncherModel* model);
bool launcher_model_render_pipeline_offered(const LauncherModel* model);
bool launcher_model_render_pipeline_children_enabled(const LauncherModel* model);

/* The host's internal resolutions (labels and values), with supersampling. */
bool launcher_model_internal_resolution_offered(const LauncherModel* model);
int launcher_model_internal_resolution_count(const LauncherModel* model);
const char* launcher_model_internal_resolution_label_at(const LauncherModel* model, int index);
int launcher_model_internal_resolution_index(const LauncherModel* model); /* -1 none */
const char* launcher_model_internal_resolution_label(const LauncherModel* model);
void launcher_model_set_internal_resolution(LauncherModel* model, int index);
const char* launcher_model_internal_resolution_note(const LauncherModel* model);
void launcher_model_apply_internal_resolution_settings(LauncherModel* model);

int launcher_model_cycle_aa(LauncherModel* model); /* 0, 2, 4, 8; returns it */
const char* launcher_model_aa_label(const LauncherModel* model);

/* The host's texture filters (values with labels), else off and on. A host
 * that counts filters but gives no values offers none. */
int launcher_model_normalize_texture_filter(const LauncherModel* model, int value);
void launcher_model_toggle_texture_filter(LauncherModel* model);
const char* launcher_model_texture_filter_label(const LauncherModel* model);

void launcher_model_cycle_fmv_filter(LauncherModel* model); /* 1..4 */
const char* launcher_model_fmv_filter_label(const LauncherModel* model);
void launcher_model_toggle_frame_interp(LauncherModel* model);
void launcher_model_cycle_interp_fps(LauncherModel* model); /* 0 (display refresh), 90 .. 240 */
const char* launcher_model_interp_fps_label(const LauncherModel* model);
void launcher_model_toggle_skip_fmv(LauncherModel* model);
void launcher_model_toggle_turbo_loads(LauncherModel* model);

/* ---- Audio, rewind, vertical sync, language, deadzone ------------------ */

int launcher_model_cycle_freq(LauncherModel* model); /* 32000, 44100, 48000, 32040 Hz; returns it */
const char* launcher_model_freq_label(const LauncherModel* model);
void launcher_model_volume_delta(LauncherModel* model, int delta); /* 0..100 */
void launcher_model_toggle_spu_hq(LauncherModel* model);

void launcher_model_toggle_rewind_enabled(LauncherModel* model);
void launcher_model_cycle_rewind_depth(LauncherModel* model); /* 50 .. 200 */
const char* launcher_model_rewind_depth_label(const LauncherModel* model);
void launcher_model_cycle_rewind_interval(LauncherModel* model); /* 1, 4, 8, 12, 15, 30 */
const char* launcher_model_rewind_interval_label(const LauncherModel* model);

/* 1 On, 2 Off, 3 Adaptive, 4 VRR (only where the host allows it). */
void launcher_model_set_vsync(LauncherModel* model, int mode);
void launcher_model_cycle_vsync(LauncherModel* model);
void launcher_model_toggle_vsync(LauncherModel* model);
const char* launcher_model_vsync_label(const LauncherModel* model);
/* The name of the first enabled mod feature that needs vertical sync off,
 * or null; the front end then shows the row as overridden. */
const char* launcher_model_vsync_forced_off_by(const LauncherModel* model);

void launcher_model_cycle_language(LauncherModel* model);
const char* launcher_model_language_label(const LauncherModel* model);

/* 0, 5, .. 50, 0 for players 1 and 2, from player 1's. */
void launcher_model_cycle_deadzone_pct(LauncherModel* model);
const char* launcher_model_deadzone_pct_label(const LauncherModel* model);

/* ---- Label preview ----------------------------------------------------- */

typedef void (*LauncherCycleFn)(LauncherModel* model);
typedef const char* (*LauncherLabelFn)(const LauncherModel* model);
typedef void (*LauncherVisitFn)(const char* label, void* user);

/* Lists every value a cycling control can take, from the current one: a
 * copy of the model is cycled (the model itself is untouched) and each label
 * not seen before is visited, until one repeats or 64 were visited. Returns
 * the number visited; 0 when anything is missing. Not re-entrant. */
int launcher_model_each_cycle_label(const LauncherModel* model, LauncherCycleFn cycle, LauncherLabelFn label,
                                    LauncherVisitFn visit, void* user);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif
