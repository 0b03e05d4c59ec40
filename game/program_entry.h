// The program entry of Sunvault, in the steps `main` runs: the help request,
// the launch record, the game layer, the box art, the launch seam, the
// save-state folder and the session.
#pragma once

#include <string>
#include <vector>

inline constexpr const char* kSunvaultUsage = "Sunvault [--no-launcher] [--bios <path>] [--rom <path>] [game.toml]\n";

// Whether any argument after the program name is exactly "--help" or "-h".
bool sunvault_is_help_request(int argc, const char* const* argv);

// Unless some element is exactly "--state-dir", creates "saves/states" below
// the current directory (failures ignored) and inserts "--state-dir",
// "saves/states" after the program name (at the front of an empty list).
void sunvault_insert_state_dir(std::vector<std::string>& args);

// Pointers to the elements' texts followed by one null entry, as argv.
std::vector<char*> sunvault_argument_pointers(std::vector<std::string>& args);

// Everything `main` does; returns the process exit code.
int sunvault_main(int argc, char** argv);
