// The launcher bindings' load, until the binding stores are wired to the
// launcher: the model keeps the default texts its initialisation wrote.
#include "launcher/binds/launcher_binds.h"

extern "C" void launcher_binds_load(LauncherModel* model, const char* config_path, const char* keybinds_path) {
    (void)model;
    (void)config_path;
    (void)keybinds_path;
}
