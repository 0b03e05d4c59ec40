// The registries are made on first use, so registrations from static
// initialisers in any unit find them whatever the order of construction.
#include "src/runtime/mods/mod_plugins.h"

#include <map>
#include <string_view>

namespace {

using Callback = void (*)();

std::vector<Callback>& reset_callbacks() {
    static std::vector<Callback> callbacks;
    return callbacks;
}

std::map<std::string, Callback, std::less<>>& registered_plugins() {
    static std::map<std::string, Callback, std::less<>> plugins;
    return plugins;
}

// Mod ids: 1 to 96 bytes of lower-case ASCII letters, digits, '-', '.' and
// '_', neither starting nor ending with '.'.
bool valid_id(std::string_view id) {
    if (id.empty() || id.size() > 96 || id.front() == '.' || id.back() == '.') return false;
    for (char c : id) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_')) return false;
    }
    return true;
}

}  // namespace

extern "C" int gba_mod_register_reset_callback(void (*callback)()) {
    if (callback == nullptr) return 0;
    std::vector<Callback>& callbacks = reset_callbacks();
    for (Callback known : callbacks) {
        if (known == callback) return 1;
    }
    callbacks.push_back(callback);
    return 1;
}

extern "C" int gba_mod_register_activation_plugin(const char* id, void (*activate)()) {
    if (id == nullptr || activate == nullptr || !valid_id(id)) return 0;
    const auto [at, added] = registered_plugins().try_emplace(id, activate);
    return added || at->second == activate ? 1 : 0;
}

namespace korvane {

void mod_plugins_activate(const std::vector<std::string>& selected) {
    // By index: a callback may register another while the pass runs.
    const std::vector<Callback>& callbacks = reset_callbacks();
    for (size_t i = 0; i < callbacks.size(); ++i) callbacks[i]();
    const auto& plugins = registered_plugins();
    for (const std::string& id : selected) {
        const auto at = plugins.find(id);
        if (at != plugins.end()) at->second();
    }
}

}  // namespace korvane
