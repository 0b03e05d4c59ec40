// Stand-in of the game layer: no native mixer, no policy, no box art.
#include "game/layer/sunvault_game.h"

gba::ExternalDirectSource* sunvault_gax_hq_source() { return nullptr; }

void sunvault_policy_install(korvane::RunOptions&, const std::string&) {}

void sunvault_ensure_boxart() {}
