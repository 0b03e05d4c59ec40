// Stand-in until the mod runtime lands: nothing is ever committed, so there
// are no cheats to run.
#include "src/runtime/mods/mod_runtime.h"

namespace korvane {

void mod_runtime_run_cheats(const codebreaker::Memory&) {}

std::vector<std::string> mod_runtime_committed_cheat_names() { return {}; }

size_t mod_runtime_committed_cheat_count() { return 0; }

}  // namespace korvane
