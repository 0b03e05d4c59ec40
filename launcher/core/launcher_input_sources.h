/* The controller pages' model side: where each player's input comes from
 * (nothing, the keyboard, one game controller; the mouse beside player 1's
 * keyboard), the pad mode, deadzones, mouse and gyro sensitivity, the switch
 * that skips the launcher, and the capture state that remembers what the
 * next key or controller button pressed is meant to bind. The front end
 * reads the events and decides which press ends a capture; these operations
 * keep the state and store captured codes into the live settings.
 *
 * Every operation takes the model first and does nothing (or returns 0 or
 * "?") for a null model. Player arguments are clamped to 0..7 unless said
 * otherwise; out-of-range buttons, slots and indices are ignored. UI thread
 * only. Compiles as C11 and as C++. */
#ifndef KORVANE_LAUNCHER_CORE_LAUNCHER_INPUT_SOURCES_H
#define KORVANE_LAUNCHER_CORE_LAUNCHER_INPUT_SOURCES_H

#include "launcher/core/launcher_model.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Player sources (`player_source`). */
enum { LAUNCHER_SOURCE_NONE = 0, LAUNCHER_SOURCE_KEYBOARD = 1, LAUNCHER_SOURCE_CONTROLLER = 2 };

/* Steps of the map-all sequence; `kPsxGamepadBindOrder` holds the button
 * bound at each. */
#define LAUNCHER_MAP_ALL_STEPS 24
extern const int32_t kPsxGamepadBindOrder[LAUNCHER_MAP_ALL_STEPS];

/* ---- Sources and pad modes --------------------------------------------- */

/* None -> keyboard -> controller -> none; returns the new source. */
int launcher_model_cycle_player_src(LauncherModel* model, int player);
/* A controller source records the device (`index`, its name, null giving
 * "Gamepad", and its GUID text); any other source forgets the device. */
void launcher_model_set_source(LauncherModel* model, int player, int source, int index, const char* name,
                               const char* guid);
/* Players 1 and 2 only; needs both the sources and the pad modes offered. */
void launcher_model_set_pad_mode(LauncherModel* model, int player, int mode);
/* The buttons a player binds: those of the pad mode player 1 or 2 chose when
 * the profile lists modes, else the profile's; 12 without a profile. */
int launcher_model_active_button_count(const LauncherModel* model, int player);
/* "None", "Keyboard", "Keyboard + Mouse", the controller's name, its GUID
 * when the name says nothing, or "Gamepad". */
const char* launcher_model_player_src_label(const LauncherModel* model, int player);
void launcher_model_set_deadzone(LauncherModel* model, int player, int percent); /* 0..100 */
void launcher_model_deadzone_delta(LauncherModel* model, int player, int delta);

/* ---- Mouse, gyro, launcher skip ---------------------------------------- */

/* Player 1 becomes a keyboard player, with or without the mouse. */
void launcher_model_set_mouse_source(LauncherModel* model, int on);
void launcher_model_set_mouse_sensitivity(LauncherModel* model, float value); /* 0.01..0.5 */
void launcher_model_toggle_mouse_invert_x(LauncherModel* model);
void launcher_model_toggle_mouse_invert_y(LauncherModel* model);
/* Slot 0..2; a negative value unbinds (-1). */
void launcher_model_set_mouse_bind(LauncherModel* model, int slot, int value);
void launcher_model_set_gyro_sensitivity(LauncherModel* model, float value); /* 0.25..4 */
/* Turning the skip off is immediate; turning it on opens a confirmation. */
void launcher_model_request_skip_toggle(LauncherModel* model);
void launcher_model_skip_confirm(LauncherModel* model);
void launcher_model_skip_cancel(LauncherModel* model);

/* ---- Binding capture --------------------------------------------------- */

/* A key capture of a button of `config_player` (primary binding). */
void launcher_model_begin_capture(LauncherModel* model, int button);
/* The same for slot 1 (the alternate binding) or 0. */
void launcher_model_begin_capture_slot(LauncherModel* model, int button, int slot);
/* A controller capture; a button out of range turns a waiting capture into
 * a controller capture. */
void launcher_model_begin_pad_capture(LauncherModel* model, int button);
/* Binds every button of the "psx" profile in turn; other profiles ignore it. */
void launcher_model_begin_map_all(LauncherModel* model);
void launcher_model_map_all_advance(LauncherModel* model);
/* Assist entry 0..assist_count-1, waiting for a controller button when `pad`. */
void launcher_model_begin_assist_capture(LauncherModel* model, int entry, int pad);
/* Store a code for the waiting key or controller capture; neither ends it. */
void launcher_model_set_captured_key(LauncherModel* model, int code);
void launcher_model_set_captured_pad(LauncherModel* model, int code);
/* The value an assist entry stores for controller button 0..31: 1000 + 2^n
 * for the combination entry (a set of buttons held together; button 31 does
 * not fit and gives 0), button + 1 for the others; 0 above 31. */
int launcher_model_assist_pad_button_capture_binding(const LauncherModel* model, int entry, int button);
/* Ends any key, controller, assist or map-all capture. */
void launcher_model_cancel_capture(LauncherModel* model);
void launcher_model_begin_hk_capture(LauncherModel* model, int index); /* 0..19 */
void launcher_model_cancel_hk_capture(LauncherModel* model);
void launcher_model_begin_camera_capture(LauncherModel* model, int index); /* 0..11 */
void launcher_model_cancel_camera_capture(LauncherModel* model);

/* The player's key and controller rows from the host's defaults; needs
 * `model_bindings` and defaults. */
void launcher_model_reset_player_bindings(LauncherModel* model, int player);
/* Every assist binding from the defaults kept at initialisation. */
void launcher_model_reset_assist_bindings(LauncherModel* model);

/* "Up" .. "Select" for 0..11, "?" otherwise. */
const char* launcher_button_name(int index);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif
