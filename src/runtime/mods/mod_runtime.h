// What a game session asks of the mod runtime each frame: the committed cheat
// programs and their names.
#pragma once

#include <string>
#include <vector>

#include "src/runtime/mods/codebreaker.h"

namespace korvane {

// Opens the mod catalog of `mods_folder` for the game; false with the reason
// (mods then stay off).
bool mod_runtime_initialize(const std::string& mods_folder, const std::string& game_id,
                            const std::string& rom_sha1, std::string* error);
// Applies the committed selection for this ROM; false refuses the session.
bool mod_runtime_commit(const std::string& rom_path, std::string* error);
// Runs the reset callbacks, then the selected plug-ins' activation.
void mod_runtime_activate_plugins();

// Runs every committed cheat program once, in commit order.
void mod_runtime_run_cheats(const codebreaker::Memory& memory);

// Names of the committed cheat features, in commit order.
std::vector<std::string> mod_runtime_committed_cheat_names();

// Number of committed cheat features.
size_t mod_runtime_committed_cheat_count();

}  // namespace korvane
