#include "src/runtime/mods/mod_selection.h"

#include <cctype>

namespace korvane::mods {

namespace {

Diagnostic finding(const Package& package, const Feature& feature, std::string subject, std::string message) {
    Diagnostic d;
    d.package_id = package.id;
    d.feature_id = feature.id;
    d.subject = std::move(subject);
    d.message = std::move(message);
    return d;
}

void record(Validation& validation, Diagnostic diagnostic) {
    validation.ok = false;
    validation.diagnostics.push_back(std::move(diagnostic));
}

void claim_plugins(const Package& package, const Feature& feature, Validation& validation,
                   TextMap<ResolvedPlugin>& claims) {
    const TextMap<RegisteredPlugin>& registered = registered_plugins();
    for (const std::string& plugin : feature.plugins) {
        const std::string subject = "plugin:" + plugin;
        const auto provided = registered.find(plugin);
        if (provided == registered.end() || provided->second.activate == nullptr) {
            record(validation, finding(package, feature, subject, "The executable does not provide this trusted plugin."));
            continue;
        }
        const auto owner = claims.find(plugin);
        if (owner != claims.end()) {
            const char* message = "Two enabled features claim the same trusted plugin.";
            Diagnostic here = finding(package, feature, subject, message);
            here.related_package_id = owner->second.package_id;
            here.related_feature_id = owner->second.feature_id;
            Diagnostic there = here;
            there.package_id = owner->second.package_id;
            there.feature_id = owner->second.feature_id;
            there.related_package_id = package.id;
            there.related_feature_id = feature.id;
            record(validation, std::move(here));
            record(validation, std::move(there));
            continue;
        }
        claims.emplace(plugin, ResolvedPlugin{plugin, package.id, feature.id, provided->second.activate});
    }
}

void check_assets(Runtime& runtime, const Package& package, Validation& validation) {
    PackageSelection& selection = runtime.selections[package.id];
    if (selection.version.empty()) selection.version = package.version;
    for (const RequiredAsset& asset : package.assets) {
        const Feature* feature = find_feature(package, asset.feature);
        if (feature == nullptr || !feature_enabled(runtime, package, *feature)) continue;
        const std::string subject = "asset:" + asset.id;
        const auto chosen = selection.assets.find(asset.id);
        if (chosen == selection.assets.end() || chosen->second.empty()) {
            record(validation, finding(package, *feature, subject,
                                       "Required asset '" + asset.name + "' has not been selected. " + asset.purpose));
            continue;
        }
        const RequiredAssetPickerSpec spec = required_asset_spec(asset);
        const AssetResult result = validate_asset_path(chosen->second, spec.spec);
        if (!result.ok) {
            record(validation, finding(package, *feature, subject,
                                       "Required asset '" + asset.name + "' is unavailable or invalid: " + result.error));
        }
    }
}

}  // namespace

const Package* selected_package(const Runtime& runtime, std::string_view id) {
    const auto installed = runtime.packages.find(id);
    if (installed == runtime.packages.end() || installed->second.empty()) return nullptr;
    const TextMap<Package>& versions = installed->second;
    const auto selection = runtime.selections.find(id);
    if (selection != runtime.selections.end() && !selection->second.version.empty()) {
        const auto chosen = versions.find(selection->second.version);
        if (chosen != versions.end()) return &chosen->second;
    }
    return &versions.rbegin()->second;
}

std::vector<const Package*> selected_packages(const Runtime& runtime) {
    std::vector<const Package*> out;
    for (const auto& [id, versions] : runtime.packages) {
        if (const Package* package = selected_package(runtime, id)) out.push_back(package);
    }
    return out;
}

std::vector<std::pair<const Package*, const Feature*>> selected_features(const Runtime& runtime) {
    std::vector<std::pair<const Package*, const Feature*>> out;
    for (const Package* package : selected_packages(runtime)) {
        for (const Feature& feature : package->features) out.emplace_back(package, &feature);
    }
    return out;
}

bool feature_enabled(Runtime& runtime, const Package& package, const Feature& feature) {
    const FeatureSelection& selection = feature_selection(runtime, package, feature);
    return selection.enabled_set ? selection.enabled : feature.default_enabled;
}

bool target_matches(const Package& package, const Runtime& runtime) {
    for (const Target& target : package.targets) {
        if (target.game_id == runtime.game_id && target.rom_sha1 == runtime.rom_sha1) return true;
    }
    return false;
}

RequiredAssetPickerSpec::RequiredAssetPickerSpec(const RequiredAssetPickerSpec& other)
    : name(other.name), filter(other.filter), title(other.title), spec(other.spec) {
    point_at_own_texts();
}

RequiredAssetPickerSpec& RequiredAssetPickerSpec::operator=(const RequiredAssetPickerSpec& other) {
    if (this != &other) {
        name = other.name;
        filter = other.filter;
        title = other.title;
        spec = other.spec;
        point_at_own_texts();
    }
    return *this;
}

void RequiredAssetPickerSpec::point_at_own_texts() {
    spec.name = name.c_str();
    spec.filter = filter.c_str();
    spec.title = title.c_str();
}

RequiredAssetPickerSpec required_asset_spec(const RequiredAsset& asset) {
    std::string patterns;
    for (const std::string& extension : asset.extensions) {
        std::string upper = extension;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (!patterns.empty()) patterns += ';';
        patterns += "*." + extension + ";*." + upper;
    }
    RequiredAssetPickerSpec out;
    out.name = asset.name;
    out.filter = asset.name + " (" + patterns + ")";
    out.filter += '\0';
    out.filter += patterns;
    out.filter += '\0';
    out.title = "Select " + asset.name;
    out.spec.cache_file = "";
    out.spec.expected_size = static_cast<u64>(asset.size);
    out.spec.expected_sha1 = asset.sha1.c_str();
    out.spec.expected_crc32 = 0;
    out.spec.strict = true;
    out.spec.use_cache = false;
    // Returned by value, the record is copied or its copy elided: point at
    // the texts where it now lives.
    return RequiredAssetPickerSpec(out);
}

Validation validate(Runtime& runtime) {
    Validation validation;
    TextMap<ResolvedPlugin> claims;
    for (const auto& [id, versions] : runtime.packages) {
        const Package* package = selected_package(runtime, id);
        if (package == nullptr) continue;
        const bool matches = target_matches(*package, runtime);
        for (const Feature& feature : package->features) {
            if (!feature_enabled(runtime, *package, feature)) continue;
            if (!matches) {
                record(validation, finding(*package, feature, "target:" + runtime.game_id,
                                           "This feature does not support the selected stock ROM."));
                continue;
            }
            claim_plugins(*package, feature, validation, claims);
        }
    }
    for (const auto& [id, versions] : runtime.packages) {
        const Package* package = selected_package(runtime, id);
        if (package == nullptr || !target_matches(*package, runtime)) continue;
        check_assets(runtime, *package, validation);
    }
    for (auto& [plugin, claim] : claims) validation.plugins.push_back(std::move(claim));
    return validation;
}

void refresh_validation() {
    Runtime& runtime = state();
    runtime.validation = validate(runtime);
}

}  // namespace korvane::mods
