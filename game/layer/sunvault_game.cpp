// The game layer's entry points. Stand-ins still: no policy, no box art.
#include "game/layer/sunvault_game.h"

#include "game/layer/gax_hq.h"

gba::ExternalDirectSource* sunvault_gax_hq_source() { return &sunvault::g_gax_hq; }

void sunvault_policy_install(korvane::RunOptions&, const std::string&) {}

void sunvault_ensure_boxart() {}
