// A test driver: the session runner with a mod state provider registered
// before the session starts, as an activated plug-in registers one (unless
// KV_TEST_MOD_STATE_OFF is set). Its state is one line of text; a load
// prints what it was handed.
#include <cstdio>
#include <string>
#include <vector>

#include "src/platform/env.h"
#include "src/runtime/mods/mod_state_registry.h"
#include "src/runtime/session/run_game.h"
#include "src/runtime/session/run_options.h"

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

}  // namespace

int main(int argc, char** argv) {
    if (!korvane::platform::env_switch("KV_TEST_MOD_STATE_OFF")) {
        std::string error;
        const korvane::debug::ModStateProvider provider{"test.lantern", 1, nullptr, driver_capture, driver_validate,
                                                        driver_restore};
        if (!korvane::debug::register_mod_state_provider(provider, &error)) {
            std::fprintf(stderr, "driver: %s\n", error.c_str());
            return 2;
        }
    }
    korvane::RunOptions record{};
    record.title = "Mod state test driver";
    record.game_id = "kv-mod-state-driver";
    return korvane::run_game(argc, argv, record);
}
