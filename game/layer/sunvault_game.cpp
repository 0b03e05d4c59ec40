// The game layer's entry points: the native mixer and box art from the
// user's ROM (the policy's installer is in game_settings.cpp).
#include "game/layer/sunvault_game.h"

#include "game/layer/boxart.h"
#include "game/layer/gax_hq.h"
#include "src/platform/paths.h"

gba::ExternalDirectSource* sunvault_gax_hq_source() { return &sunvault::g_gax_hq; }

void sunvault_ensure_boxart() {
    sunvault::BoxartHost host;
    host.program_dir = korvane::platform::executable_dir();
    host.executable = korvane::platform::executable_path();
    if (host.executable.empty()) return;
    sunvault::ensure_boxart(host);
}
