// The controller page's parts for the SNES, N64 and PlayStation profiles: the
// controller-profile buttons of the source section with their rename modal,
// and the PlayStation binding tables (the controller's 24 actions, or a
// primary and an alternate key per action).
#pragma once

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_theme.h"

// Player p (0..7): "Save Profile", "Rename" and "Delete" as the profile has
// them; nothing for other profiles.
void draw_controller_profile_buttons(LauncherModel* model, const LauncherTheme& theme, int p);

// The PlayStation binding section of player p: the controller table when the
// player is on a controller with an identity, else the keyboard table.
void draw_psx_binding_section(LauncherModel* model, const LauncherTheme& theme, int p);

// Binding action b's name in text_muted, then the cursor placed after the
// name column of width `w`.
void controller_action_cell(const LauncherModel* m, const LauncherTheme& th, int b, float w);
