// The registries live with the mod runtime's records and are made on first
// use, so registrations from static initialisers in any unit find them
// whatever the order of construction.
#include "src/runtime/mods/mod_plugins.h"

#include "src/runtime/mods/mod_catalog.h"

using korvane::mods::PluginFunction;

extern "C" int gba_mod_register_reset_callback(void (*callback)()) {
    if (callback == nullptr) return 0;
    std::vector<PluginFunction>& callbacks = korvane::mods::reset_callbacks();
    for (PluginFunction known : callbacks) {
        if (known == callback) return 1;
    }
    callbacks.push_back(callback);
    return 1;
}

extern "C" int gba_mod_register_activation_plugin(const char* id, void (*activate)()) {
    if (id == nullptr || activate == nullptr || !korvane::mods::valid_id(id)) return 0;
    const auto [at, added] =
        korvane::mods::registered_plugins().try_emplace(id, korvane::mods::RegisteredPlugin{activate});
    return added || at->second.activate == activate ? 1 : 0;
}

namespace korvane {

void mod_plugins_activate(const std::vector<std::string>& selected) {
    // By index: a callback may register another while the pass runs.
    const std::vector<PluginFunction>& callbacks = mods::reset_callbacks();
    for (size_t i = 0; i < callbacks.size(); ++i) callbacks[i]();
    const auto& plugins = mods::registered_plugins();
    for (const std::string& id : selected) {
        const auto at = plugins.find(id);
        if (at != plugins.end() && at->second.activate != nullptr) at->second.activate();
    }
}

}  // namespace korvane
