// Stand-in until the mod runtime lands: the catalog is empty and a commit
// selects nothing, so activation only resets the registered plug-ins and
// there are no cheats to run.
#include "src/runtime/mods/mod_runtime.h"

#include "src/runtime/mods/mod_plugins.h"

namespace korvane {

bool mod_runtime_initialize(const std::string&, const std::string&, const std::string&, std::string*) {
    return true;
}

bool mod_runtime_commit(const std::string&, std::string*) { return true; }

void mod_runtime_activate_plugins() { mod_plugins_activate({}); }

void mod_runtime_run_cheats(const codebreaker::Memory&) {}

std::vector<std::string> mod_runtime_committed_cheat_names() { return {}; }

size_t mod_runtime_committed_cheat_count() { return 0; }

}  // namespace korvane
