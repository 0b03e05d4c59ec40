// The flat interface of the trusted plug-ins compiled into the program. Each
// registers, before main, an activation function under its id and may add a
// reset callback; a mod feature switches a plug-in on by naming its id. Every
// activation pass runs all reset callbacks first, then the activation of each
// committed plug-in, so a plug-in no longer selected is back at its default.
//
// Activated plug-ins read the committed option values and required files and
// publish pictures for the picture processor here; their view preferences are
// in mod_view.h, their function-entry hooks in mod_function_hooks.h.
//
// Everything here runs on the main thread. Results are 1 (accepted) or 0
// (refused, nothing changed); texts are NUL-terminated.
#pragma once

#include "machine/ppu/gba_foreign_presentation.h"
#include "src/runtime/mods/mod_provider.h"

extern "C" {

// Registration (before main, or at any time before an activation pass).

// Adds `callback` to the reset callbacks (once; a second registration is
// accepted without a second entry). 1, or 0 for a null callback.
int gba_mod_register_reset_callback(void (*callback)());

// Registers `activate` under `id`. 1 when registered, also again with the same
// function; 0 for a null id or function, an id that breaks the mod-id rule, or
// an id already registered with another function (the first one stays).
int gba_mod_register_activation_plugin(const char* id, void (*activate)());

// The activation pass (korvane::mod_runtime_activate_plugins, mod_runtime.h).
void gba_mod_runtime_activate_plugins_c();

// What the last commit recorded, valid until the next commit or catalog
// initialisation; the texts belong to the runtime.

// The committed value text of one option, or null when an argument is null
// or nothing is recorded under these ids.
const char* gba_mod_option_value(const char* package_id, const char* feature_id, const char* option_id);
// The committed path of a required file, or null.
const char* gba_mod_required_asset_path(const char* package_id, const char* asset_id);

// Pictures for the picture processor. A record, and the pixels it points to,
// stay the plug-in's and must stay valid and unchanged while published: until
// it is cleared or replaced, or the next activation pass clears everything.
// `plugin_id` must be the id of a committed plug-in; the records must pass
// their checks (mod_plugins.cpp).

// A 240 x 160 picture of BGR555 colours shown behind the game.
int gba_mod_publish_foreign_background(const char* plugin_id, const u16* pixels);
// A focus transform that re-centres and zooms sprites.
int gba_mod_publish_foreign_obj_focus(const char* plugin_id, const GbaForeignObjFocusTransform* record);
// A small picture composited over the screen.
int gba_mod_publish_foreign_screen_overlay(const char* plugin_id, const GbaForeignScreenOverlay* record);
void gba_mod_clear_foreign_background();
void gba_mod_clear_foreign_obj_focus();
void gba_mod_clear_foreign_screen_overlay();

// The mod runtime's flat entries.

// Opens the catalog of `mods_dir` (null: "mods") for the game (null texts are
// empty). 1 opened, 0 failed; the reason of a failed scan or state file is
// then the last error (an identity failure leaves it empty).
int gba_mod_runtime_initialize_c(const char* mods_dir, const char* game_id, const char* rom_sha1);
// The runtime's last error; never null, empty when there is none. Valid until
// the text changes.
const char* gba_mod_runtime_last_error_c();
// The launcher's mod provider table while the catalog is open, else null.
const RecompLauncherCModProvider* gba_mod_runtime_launcher_provider_c();

}  // extern "C"
