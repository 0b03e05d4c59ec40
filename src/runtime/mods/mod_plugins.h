// Trusted plug-ins compiled into the program: each registers, before main,
// an activation function under its id and may add a reset callback. Every
// activation pass runs all reset callbacks first, then the activation of each
// selected plug-in, so a plug-in no longer selected is back at its default.
// An activated plug-in reads its feature's committed option values here.
#pragma once

#include <string>
#include <vector>

extern "C" {

// Adds `callback` to the reset callbacks (once; a second registration is
// accepted without a second entry). 1, or 0 for a null callback.
int gba_mod_register_reset_callback(void (*callback)());

// Registers `activate` under `id`. 1 when registered, also again with the same
// function; 0 for a null id or function, an id that breaks the mod-id rule, or
// an id already registered with another function (the first one stays).
int gba_mod_register_activation_plugin(const char* id, void (*activate)());

// The value text the last commit recorded for one option of one feature, or
// null when an argument is null or nothing is recorded under these ids. The
// text belongs to the mod runtime and stays valid until the next commit or
// initialisation replaces it.
const char* gba_mod_option_value(const char* package_id, const char* feature_id, const char* option_id);

}  // extern "C"

namespace korvane {

// One activation pass: every reset callback in registration order, then the
// activation function of each id of `selected` that is registered, in order.
void mod_plugins_activate(const std::vector<std::string>& selected);

}  // namespace korvane
