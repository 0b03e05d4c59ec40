// The registries live with the mod runtime's records and are made on first
// use, so registrations from static initialisers in any unit find them
// whatever the order of construction.
#include "src/runtime/mods/mod_plugins.h"

#include <string_view>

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

extern "C" const char* gba_mod_option_value(const char* package_id, const char* feature_id, const char* option_id) {
    if (package_id == nullptr || feature_id == nullptr || option_id == nullptr) return nullptr;
    const auto& packages = korvane::mods::state().option_values;
    const auto package = packages.find(std::string_view(package_id));
    if (package == packages.end()) return nullptr;
    const auto feature = package->second.find(std::string_view(feature_id));
    if (feature == package->second.end()) return nullptr;
    const auto option = feature->second.find(std::string_view(option_id));
    return option == feature->second.end() ? nullptr : option->second.c_str();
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
