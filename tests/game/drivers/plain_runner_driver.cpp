// A test driver: the session runner with a launch record that names no game
// layer, so no native mixer takes the enhanced mix's place and the runtime's
// own sound-driver re-render can be run end to end.
#include "src/runtime/session/run_game.h"
#include "src/runtime/mods/run_options.h"

int main(int argc, char** argv) {
    korvane::RunOptions record{};
    record.title = "Plain runner test driver";
    return korvane::run_game(argc, argv, record);
}
