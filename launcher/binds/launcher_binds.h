/* The launcher bindings: the one door through which the launcher's screens
 * read and change key and controller bindings. Each console profile keeps
 * its bindings in a store of its own; these operations pick the store by the
 * model's profile id, write every change to its file at once and keep the
 * model's binding labels current, so that the screens only draw labels.
 *
 * With the GBA profile: the keyboard keys of players 1..8 in keybinds.ini
 * (the key-binding store, opened at the key-binding path), player 1's
 * controller mapping in "input.ini" beside the key-binding path (the gamepad
 * binding store), and the hotkeys in [KeyMap] of the settings file
 * (hotkeys.h). The game window reads the same three files when a session
 * starts.
 *
 * Every operation takes the model first and does nothing for a null model;
 * players are 1..8, buttons and actions 0-based, and out-of-range arguments
 * do nothing. A write that fails leaves "Could not save the binding." in the
 * model's status text; the label shows the binding all the same, since it
 * holds for this launcher run. UI thread only. Compiles as C11 and as C++. */
#ifndef KORVANE_LAUNCHER_BINDS_LAUNCHER_BINDS_H
#define KORVANE_LAUNCHER_BINDS_LAUNCHER_BINDS_H

#include <stdbool.h>
#include <stddef.h>

#include "launcher/core/launcher_model.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The settings file (null or empty: "config.ini") and the key-binding file
 * (null or empty: the default name of the profile's store), as given to
 * launcher_binds_load, or null. They point at copies the bindings own, so
 * the caller's strings may end once the call returns. */
extern const char* g_launcher_config_path;
extern const char* g_launcher_keybinds_path;

/* Remembers both paths, opens the profile's store, builds every label and
 * reads the [KeyMap] hotkeys. Called once per launcher window, after the
 * model is initialised and before any other operation here. */
void launcher_binds_load(LauncherModel* model, const char* config_path, const char* keybinds_path);

/* Rebuilds the labels of players 1..8, or of one player, from the store. */
void launcher_binds_refresh(LauncherModel* model);
void reload_player_display(LauncherModel* model, int player);

/* A keyboard key (SDL scancode, 513..517 mouse buttons 1..5, 0 unbound) for
 * a button's primary slot, or slot 0 or 1 of the profiles with two key
 * slots (PlayStation, Game Boy and Game Boy Color). */
void launcher_binds_set_button(LauncherModel* model, int player, int button, int code);
void launcher_binds_set_button_slot(LauncherModel* model, int player, int button, int slot, int code);

/* A controller input for an action: `kind` 1 an SDL controller button
 * `value`, 2 an SDL axis `value` pushed the way the sign of `direction`
 * says, any other kind unbinds. With the GBA profile only player 1 on a
 * gamepad with an identity binds; slot 1 is the action's alternate. */
void launcher_binds_set_pad_button(LauncherModel* model, int player, int action, int kind, int value,
                                   int direction);
void launcher_binds_set_pad_button_slot(LauncherModel* model, int player, int action, int slot, int kind, int value,
                                        int direction);

/* N64 only: one field of a binding. */
void launcher_binds_set_field(LauncherModel* model, int player, int index, int sub_field, int kind, int value);

/* The player's defaults back in the store ("Reset to Defaults"). GBA player
 * 1 on a gamepad resets that gamepad's mapping only, every other player the
 * keyboard keys only. */
void launcher_binds_reset_player(LauncherModel* model, int player);

/* NES only: the twelve camera keys and the Zapper switches. */
void launcher_binds_set_camera(LauncherModel* model, int key, int code);
void launcher_binds_reset_camera(LauncherModel* model);
void launcher_binds_refresh_camera(LauncherModel* model);
void launcher_binds_set_zapper(LauncherModel* model, int mouse, int crosshair);

/* Flip `zapper_mouse` (the light gun follows the mouse) or
 * `zapper_crosshair` (a crosshair in place of the system cursor), when the
 * profile offers the light gun: stored in the settings block (1 on, -1 off)
 * when the host keeps bindings there, else written through the launcher
 * bindings into the key-binding file. */
void launcher_model_toggle_zapper_mouse(LauncherModel* model);
void launcher_model_toggle_zapper_crosshair(LauncherModel* model);

/* ---- Shared with the hotkey writers and the other profiles' stores ------ */

/* The settings file: g_launcher_config_path, or "config.ini". */
const char* launcher_binds_settings_path(void);

/* A keyboard binding's label into a 32-byte cell: "(unbound)" for 0,
 * "Mouse1".."Mouse5" for 513..517, else SDL's scancode name, "(unbound)"
 * when it has none. The name form cuts any name to 31 characters. */
void launcher_binds_key_label(int code, char* out);
void launcher_binds_name_label(const char* name, char* out);

/* Records how a binding write went: a failure leaves
 * "Could not save the binding." in the status text, a later success takes
 * that message away again. */
void launcher_binds_note_write(LauncherModel* model, bool written);

#define LAUNCHER_BINDS_SAVE_FAILED "Could not save the binding."

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif
