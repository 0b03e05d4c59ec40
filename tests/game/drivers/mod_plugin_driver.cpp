// A test driver: the session runner with a launch record that names a game
// id and lets the mods drive the view (a fixed widened view of at most 284
// pixels), and a trusted plug-in of its own, "test.view-width", that asks
// for a 284-pixel view when a feature claims it. The program's own plug-ins,
// "gba.presentation.hq2x" among them, are linked in as in the program. After
// the session it prints the pixel-smoothing scale the activation left.
#include <cstdio>

#include "src/runtime/host/hqx_filter.h"
#include "src/runtime/mods/mod_plugins.h"
#include "src/runtime/mods/mod_view.h"
#include "src/runtime/session/run_game.h"
#include "src/runtime/session/run_options.h"

namespace {

void activate_view_width() {
    if (gba_mod_set_view_width(284) != 1) std::fprintf(stderr, "driver: view width refused\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (gba_mod_register_activation_plugin("test.view-width", activate_view_width) != 1) {
        std::fprintf(stderr, "driver: cannot register the plug-in\n");
        return 2;
    }
    korvane::RunOptions record{};
    record.title = "Mod plug-in test driver";
    record.game_id = "kv-mod-plugin-driver";
    record.gate_view_requests = true;
    record.fixed_view_max_width = 284;
    const int code = korvane::run_game(argc, argv, record);
    std::printf("hqx_scale=%u\n", korvane::hqx_scale());
    return code;
}
