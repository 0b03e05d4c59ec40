// What the program entry asks of the game layer: the native GAX mixer that
// replaces the Direct Sound output, the game's policy (input, overlay and
// settings items) installed into the launch record, and the launcher's box
// art made once from the user's ROM.
#pragma once

#include <string>

namespace gba {
class ExternalDirectSource;
}  // namespace gba

namespace korvane {
struct RunOptions;
}  // namespace korvane

// The game's one native mixer (game/layer/gax_hq.h).
gba::ExternalDirectSource* sunvault_gax_hq_source();

// Reads "sunvault.ini" in `exe_dir` (game_settings.h), sets the launcher's
// language from it and writes the game's six policy members of the launch
// record: the input policy, the timer overlay, the three "Game" menu rows
// and their getter and setter. No other member changes. Never fails.
void sunvault_policy_install(korvane::RunOptions& options, const std::string& exe_dir);

// Makes the launcher's box art from the user's ROM when it is missing, in the
// executable's own folder (see boxart.h). Every failure is silent.
void sunvault_ensure_boxart();
