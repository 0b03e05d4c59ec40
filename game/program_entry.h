// The program entry of Sunvault, in the steps `main` runs: the help request,
// the launch record, the game layer, the box art, the launch seam, the
// save-state folder and the session.
#pragma once

#include <string>
#include <vector>

// Whether any argument after the program name is exactly "--help" or "-h".
bool sunvault_is_help_request(int argc, const char* const* argv);

// Whether any argument after the program name is exactly "--version".
bool sunvault_is_version_request(int argc, const char* const* argv);

// The help text: the session's options, and the program entry's own
// "--no-launcher".
std::string sunvault_help();

// Unless some element is exactly "--state-dir", inserts "--state-dir",
// "saves/states" after the program name (at the front of an empty list). The
// folder is made when the session first writes a state into it.
void sunvault_insert_state_dir(std::vector<std::string>& args);

// Pointers to the elements' texts followed by one null entry, as argv.
std::vector<char*> sunvault_argument_pointers(std::vector<std::string>& args);

// Everything `main` does; returns the process exit code.
int sunvault_main(int argc, char** argv);
