// A test driver: the session runner with a game id in its launch record and
// a trusted plug-in of its own, "test.lantern-state", which registers a mod
// state provider when it is activated, that is when an enabled feature of
// the mods folder beside the driver claims it. Its state is one line of
// text; a load prints what it was handed.
#include <cstdio>
#include <string>
#include <vector>

#include "src/runtime/mods/mod_plugins.h"
#include "src/runtime/mods/mod_state_registry.h"
#include "src/runtime/session/run_game.h"
#include "src/runtime/mods/run_options.h"

namespace {

const std::string kDriverState = "lantern=3 keys=7";

bool driver_capture(void*, std::vector<u8>& payload, std::string*) {
    payload.assign(kDriverState.begin(), kDriverState.end());
    return true;
}

bool driver_validate(void*, korvane::debug::SnapshotReader& payload, std::string* error) {
    const u8* text = payload.take(payload.remaining());
    const std::string state(text, text + (payload.end - text));
    if (state.rfind("lantern=", 0) == 0) return true;
    if (error != nullptr) *error = "driver: not a lantern state";
    return false;
}

void driver_restore(void*, korvane::debug::SnapshotReader& payload) {
    const size_t size = payload.remaining();
    const u8* text = payload.take(size);
    std::fprintf(stderr, "driver mod state restored: %s\n", std::string(text, text + size).c_str());
}

void activate_lantern_state() {
    std::string error;
    const korvane::debug::ModStateProvider provider{"test.lantern", 1, nullptr, driver_capture, driver_validate,
                                                    driver_restore};
    if (!korvane::debug::register_mod_state_provider(provider, &error)) {
        std::fprintf(stderr, "driver: %s\n", error.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (gba_mod_register_activation_plugin("test.lantern-state", activate_lantern_state) != 1) {
        std::fprintf(stderr, "driver: cannot register the plug-in\n");
        return 2;
    }
    korvane::RunOptions record{};
    record.title = "Mod state test driver";
    record.game_id = "kv-mod-state-driver";
    return korvane::run_game(argc, argv, record);
}
