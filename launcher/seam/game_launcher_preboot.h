// The pre-boot between the program entry and the session: it decides from
// the command line, KORVANE_NO_LAUNCHER and the [Launcher] profile whether
// the launcher is shown; if so it describes the game to the launcher, runs
// its window, saves the profile the user left and appends the chosen ROM,
// BIOS and settings to the argument list; if not it appends the profile's
// settings only. A direct start ("--rom", "--frames" and the other options
// of a run that needs no launcher) skips all of it. It never starts the
// session itself.
#pragma once

#include <string>
#include <vector>

namespace korvane {
struct RunOptions;
}  // namespace korvane

// What the caller does next.
enum PrebootResult {
    kPrebootRun = 0,       // run the session with the argument list as it now stands
    kPrebootExit = 1,      // end without a session, exit code 0
    kPrebootRefused = 2,   // the save configuration does not resolve (its line is printed): exit code 1
};

// The whole pre-boot over `args` (the program name first), rewritten in
// place; `options` is the game's launch record. Main thread, once.
int korvane_launcher_preboot(std::vector<std::string>& args, const korvane::RunOptions& options);

// The program entry's door to korvane_launcher_preboot.
int game_launcher_preboot(std::vector<std::string>& args, const korvane::RunOptions& options);
