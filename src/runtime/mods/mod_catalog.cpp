#include "src/runtime/mods/mod_catalog.h"

#include <algorithm>

namespace korvane::mods {

Runtime& state() {
    static Runtime runtime;
    return runtime;
}

TextMap<RegisteredPlugin>& registered_plugins() {
    static TextMap<RegisteredPlugin> plugins;
    return plugins;
}

std::vector<PluginFunction>& reset_callbacks() {
    static std::vector<PluginFunction> callbacks;
    return callbacks;
}

bool valid_id(std::string_view id) {
    if (id.empty() || id.size() > 96 || id.front() == '.' || id.back() == '.') return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    });
}

const Feature* find_feature(const Package& package, std::string_view id) {
    for (const Feature& feature : package.features) {
        if (feature.id == id) return &feature;
    }
    return nullptr;
}

Feature* find_feature(Package& package, std::string_view id) {
    return const_cast<Feature*>(find_feature(static_cast<const Package&>(package), id));
}

FeatureSelection& feature_selection(Runtime& runtime, const Package& package, const Feature& feature) {
    PackageSelection& selection = runtime.selections[package.id];
    if (selection.version.empty()) selection.version = package.version;
    return selection.features[feature.id];
}

}  // namespace korvane::mods
