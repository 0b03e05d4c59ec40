// What the packages view does when the user acts, each through the mod
// provider: a failure (or a missing slot) becomes the page's message through
// mod_note_error, and every attempt to change the selection is followed by
// the BIOS re-check, since mods can change which BIOS the game accepts.
#pragma once

#include "launcher/core/launcher_model.h"
#include "src/runtime/mods/mod_provider.h"

// The BIOS re-check that follows every attempt to change the mod selection
// (when the game needs a BIOS and the launcher can check one).
void mod_bios_refresh(LauncherModel* model);
// Opens the file picker for a package archive ("*" and the provider's
// extension); a chosen file is installed, a cancel changes nothing.
void mod_package_install(LauncherModel* model);
void mod_package_enable(LauncherModel* model, const RecompLauncherCModPackage& package, bool enabled);
void mod_package_select(LauncherModel* model, const RecompLauncherCModPackage& package, const char* version);
// A successful removal moves the selection up by one (never below 0).
void mod_package_remove(LauncherModel* model, const RecompLauncherCModPackage& package);
void mod_package_set_option(LauncherModel* model, const RecompLauncherCModPackage& package, const char* option_id,
                            const char* value);
// Opens the store's folder `relative` (under packages/) with the system's
// opener; a failure is "Could not open folder: " and the reason.
void mod_open_store_folder(LauncherModel* model, const char* relative);
