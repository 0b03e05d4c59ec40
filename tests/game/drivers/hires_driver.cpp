// A test driver: the session runner with a launch record of its own whose
// internal-resolution filter takes BG2 on every line, so that a run can ask
// for a higher internal resolution.
#include "src/runtime/session/run_game.h"
#include "src/runtime/mods/run_options.h"

int main(int argc, char** argv) {
    korvane::RunOptions record{};
    record.title = "High-resolution test driver";
    record.internal_resolution_filter = +[](int layer, int) { return layer == 2; };
    return korvane::run_game(argc, argv, record);
}
