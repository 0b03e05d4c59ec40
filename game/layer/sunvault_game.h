// What the program entry asks of the game layer: the native GAX mixer that
// replaces the Direct Sound output, the game's policy (input, overlay and
// settings items) installed into the launch record, and the launcher's box
// art made once from the user's ROM.
//
// Stand-ins until the rest of the game layer is built: the policy installs
// nothing and no box art is made.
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

// Reads "sunvault.ini" in `exe_dir` and writes the game's six policy members
// of the launch record. Never fails.
void sunvault_policy_install(korvane::RunOptions& options, const std::string& exe_dir);

// Makes the launcher's box art from the user's ROM when it is missing. Every
// failure is silent.
void sunvault_ensure_boxart();
