// The in-game settings menu, as the session's hooks see it.
#pragma once

struct RecompRuntimeUi;

extern "C" {

// Non-zero while the menu is shown.
int recomp_runtime_ui_is_open(RecompRuntimeUi* menu);

}  // extern "C"
