// The game layer: no native mixer and no policy yet; box art from the user's
// ROM.
#include "game/layer/sunvault_game.h"

#include "game/layer/boxart.h"
#include "src/platform/paths.h"

gba::ExternalDirectSource* sunvault_gax_hq_source() { return nullptr; }

void sunvault_policy_install(korvane::RunOptions&, const std::string&) {}

void sunvault_ensure_boxart() {
    sunvault::BoxartHost host;
    host.program_dir = korvane::platform::executable_dir();
    host.executable = korvane::platform::executable_path();
    if (host.executable.empty()) return;
    sunvault::ensure_boxart(host);
}
