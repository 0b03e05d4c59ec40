// The controls of one mod option: a checkbox for a toggle, a combo for a
// choice, a slider or step field for an integer, a text field with an
// optional file browser, and three capture buttons for a key-and-mouse
// binding. The features view, the packages view's own options and the lobby
// mods popup draw their rows with them. UI thread only: the integer editors,
// the one text field being edited and the binding capture are shared by the
// whole launcher.
#pragma once

#include "launcher/core/launcher_model.h"
#include "src/runtime/mods/mod_provider.h"

// The option's label, then its control beside it (at 260 pixels from the
// row's start, when the row is at least 490 wide and the label at most 240)
// or below it; sets and returns the next item's width, 1..230 pixels.
float mod_option_control(const char* label);

// An integer option into `value` (128 bytes); true once an edit is finished:
// a step button, a released slider or a field left after typing, the number
// clamped and moved onto the step grid. `audio_buffer` draws the launcher's
// audio-buffer slider when the option's range is 20..180 in steps of 5.
bool draw_mod_integer_option(const RecompLauncherCModOption* option, char* value, bool audio_buffer);

// A text option into `value` (128 bytes); true when the field was left after
// an edit or Clear was pressed. With a file-picker description registered
// for the option, Browse and Clear follow the field; a browse writes the
// option itself. `feature_id` null: a package-level option.
bool draw_mod_text_option(LauncherModel* model, const char* package_id, const char* feature_id,
                          const RecompLauncherCModOption* option, char* value);

// The Browse button's picker for a text option: nothing without a
// registration; a `pending` value (changed in the same frame) is written
// first, then the picker opens with the registration's filter, and a chosen
// path is written as the option's value.
void lyx_mod_text_browse(const RecompLauncherCModProvider* provider, const char* package_id, const char* feature_id,
                         const char* option_id, const char* title, LauncherModel* model, const char* pending);

// A binding option into `value` (128 bytes); true when a slot was captured,
// cleared, or the option reset to its default.
bool draw_mod_binding_option(const RecompLauncherCModOption* option, char* value);

// One option row of any kind under the caller's ID: true with `value` (128
// bytes, seeded from the option) holding the user's new value. A read-only
// option is drawn disabled and never reports a change. Choices are fetched
// from the feature (`feature_id` given) or the package.
bool draw_mod_option_row(LauncherModel* model, const char* package_id, const char* feature_id,
                         const RecompLauncherCModOption* option, char* value);
