// The game session: from the resolved launch options to the exit code.
#pragma once

#include "src/runtime/mods/run_options.h"

namespace korvane {

// The largest game image a session reads (64 MiB); whatever reads a game
// image for the user stops there too.
inline constexpr u64 kRomMaxSize = 67108864;

// Resolves the launch options (built-in defaults, the launch record, the game
// configuration, the command line), checks the BIOS and the ROM, builds the
// machine, runs the frame loop and shuts everything down. `argv[0]` is the
// program path. Returns the process exit code: 0 success, 1 a refusal or a
// failure of the session's files, 2 a diagnostic replay that cannot run,
// 3 and 4 a replay that diverged or stopped early.
int run_game(int argc, char** argv, const RunOptions& options);

}  // namespace korvane
