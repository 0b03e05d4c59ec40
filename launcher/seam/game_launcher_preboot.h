// The pre-boot between the program entry and the session: the launcher
// profile, ROM and BIOS resolution and the launcher window, which may append
// the chosen files and settings to the argument list.
//
// Stand-in until the launcher is built: the launcher core takes out its
// switches ("--launcher", "--no-launcher", "--skip-launcher") that stand
// before any "--", and then it acts as a skipped launcher: nothing is
// appended, no file is written, and the session runs.
#pragma once

#include <string>
#include <vector>

namespace korvane {
struct RunOptions;
}  // namespace korvane

// 0: run the session with `args`; non-zero: no session is to run.
int game_launcher_preboot(std::vector<std::string>& args, const korvane::RunOptions& options);
