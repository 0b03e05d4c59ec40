// The launcher's mod provider: the one constant table of callbacks through
// which the launcher's MODS page lists, enables, configures, installs,
// removes and commits mod packages. Every callback works on the
// process-wide mod runtime and ignores the table's user data.
//
// Reading callbacks neither revalidate nor write a file (looking at a
// feature's state makes its selection entry, as resolution does). Changing
// callbacks that succeed revalidate the pending selection and empty the last
// error; none of them writes state.toml, which only a commit does.
//
// A null text, a null record or a negative index answers 0 and changes
// nothing, the last error included. Every record is zero-filled before it is
// filled, and every text is cut to its field by safe_copy.
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "src/runtime/mods/text_cells.h"
#include "src/runtime/mods/mod_archive.h"
#include "src/runtime/mods/mod_catalog.h"
#include "src/runtime/mods/mod_options.h"
#include "src/runtime/mods/mod_provider.h"
#include "src/runtime/mods/mod_runtime.h"
#include "src/runtime/mods/mod_selection.h"

namespace korvane::mods {

namespace {

template <size_t N>
void put(char (&cell)[N], const std::string& text) {
    safe_copy(cell, N, text.c_str());
}

// Clears a caller's record, so that even a refused get leaves no stale data.
template <typename Record>
Record* cleared(Record* out) {
    if (out != nullptr) std::memset(out, 0, sizeof(Record));
    return out;
}

bool has_finding(const Runtime& runtime, std::string_view package_id, const std::string* feature_id) {
    for (const Diagnostic& d : runtime.validation.diagnostics) {
        if (d.package_id == package_id && (feature_id == nullptr || d.feature_id == *feature_id)) return true;
    }
    return false;
}

i32 options_of(const Package& package, const Feature& feature) {
    i32 count = 0;
    for (const Option& option : package.options) count += option.feature == feature.id ? 1 : 0;
    return count;
}

// The index-th option of one feature, manifest order.
const Option* feature_option(const Package& package, std::string_view feature_id, int index) {
    for (const Option& option : package.options) {
        if (option.feature == feature_id && index-- == 0) return &option;
    }
    return nullptr;
}

// The first option of `feature_id` with that id.
const Option* find_option(const Package& package, std::string_view feature_id, std::string_view option_id) {
    for (const Option& option : package.options) {
        if (option.feature == feature_id && option.id == option_id) return &option;
    }
    return nullptr;
}

bool any_enabled(Runtime& runtime, const Package& package) {
    bool enabled = false;
    for (const Feature& feature : package.features) enabled = feature_enabled(runtime, package, feature) || enabled;
    return enabled;
}

int changed(Runtime& runtime) {
    refresh_validation();
    runtime.last_error.clear();
    return 1;
}

int refuse(Runtime& runtime, const char* text) {
    runtime.last_error = text;
    return 0;
}

void put_diagnostic(RecompLauncherCModDiagnostic* out, const std::string& subject, const std::string& message,
                    const std::string& related_package, const std::string& related_feature) {
    out->severity = 2;
    put(out->subject, subject);
    put(out->message, message);
    put(out->related_package_id, related_package);
    put(out->related_feature_id, related_feature);
}

int provider_package_count(void*) { return static_cast<int>(selected_packages(state()).size()); }

int provider_package_get(void*, int index, RecompLauncherCModPackage* out) {
    if (cleared(out) == nullptr || index < 0) return 0;
    Runtime& runtime = state();
    const std::vector<const Package*> packages = selected_packages(runtime);
    if (static_cast<size_t>(index) >= packages.size()) return 0;
    const Package& package = *packages[static_cast<size_t>(index)];
    put(out->id, package.id);
    put(out->version, package.version);
    put(out->name, package.name);
    put(out->author, package.author);
    put(out->description, package.description);
    put(out->license, package.license);
    for (const Feature& feature : package.features) {
        if (feature_enabled(runtime, package, feature)) out->enabled = 1;
        out->option_count += options_of(package, feature);
    }
    out->removable = 1;
    out->needs_attention = has_finding(runtime, package.id, nullptr) ? 1 : 0;
    put(out->status, out->needs_attention ? "Needs attention" : out->enabled ? "Enabled" : "Installed");
    return 1;
}

int provider_feature_count(void*) { return static_cast<int>(selected_features(state()).size()); }

int provider_feature_get(void*, int index, RecompLauncherCModFeature* out) {
    if (cleared(out) == nullptr || index < 0) return 0;
    Runtime& runtime = state();
    const auto features = selected_features(runtime);
    if (static_cast<size_t>(index) >= features.size()) return 0;
    const auto [package, feature] = features[static_cast<size_t>(index)];
    put(out->id, feature->id);
    put(out->package_id, package->id);
    put(out->package_version, package->version);
    put(out->package_name, package->name);
    put(out->name, feature->name);
    put(out->package_author, package->author);
    put(out->description, feature->description);
    put(out->group, feature->group);
    out->enabled = feature_enabled(runtime, *package, *feature) ? 1 : 0;
    out->option_count = options_of(*package, *feature);
    out->needs_attention = has_finding(runtime, package->id, &feature->id) ? 1 : 0;
    put(out->status, out->needs_attention ? "Needs attention" : out->enabled ? "Enabled" : "Disabled");
    return 1;
}

// Options belong to features in this catalog: the package-level calls never
// find one.
int provider_option_get(void*, const char*, int, RecompLauncherCModOption* out) {
    cleared(out);
    return 0;
}

int provider_choice_get(void*, const char*, const char*, int, RecompLauncherCModChoice* out) {
    cleared(out);
    return 0;
}

int provider_version_count(void*, const char* package_id) {
    if (package_id == nullptr) return 0;
    const Runtime& runtime = state();
    const auto installed = runtime.packages.find(std::string_view(package_id));
    return installed == runtime.packages.end() ? 0 : static_cast<int>(installed->second.size());
}

int provider_version_get(void*, const char* package_id, int index, RecompLauncherCModVersion* out) {
    if (cleared(out) == nullptr || package_id == nullptr || index < 0) return 0;
    Runtime& runtime = state();
    const auto installed = runtime.packages.find(std::string_view(package_id));
    if (installed == runtime.packages.end() || static_cast<size_t>(index) >= installed->second.size()) return 0;
    auto version = installed->second.begin();
    std::advance(version, index);
    const Package* in_use = selected_package(runtime, package_id);
    const bool selected = in_use != nullptr && in_use->version == version->first;
    put(out->version, version->first);
    out->selected = selected ? 1 : 0;
    out->removable = !selected || !any_enabled(runtime, *in_use) ? 1 : 0;
    return 1;
}

int provider_feature_option_get(void*, const char* package_id, const char* feature_id, int index,
                                RecompLauncherCModOption* out) {
    if (cleared(out) == nullptr || package_id == nullptr || feature_id == nullptr || index < 0) return 0;
    Runtime& runtime = state();
    const Package* package = selected_package(runtime, package_id);
    const Feature* feature = package != nullptr ? find_feature(*package, feature_id) : nullptr;
    const Option* option = feature != nullptr ? feature_option(*package, feature_id, index) : nullptr;
    if (option == nullptr) return 0;
    put(out->id, option->id);
    put(out->label, option->label);
    put(out->description, option->description);
    put(out->group, option->group);
    put(out->value, option_value(runtime, *package, *feature, *option));
    put(out->default_value, option->default_value);
    out->type = static_cast<int32_t>(option->type);
    out->min = option->min;
    out->max = option->max;
    out->step = option->step;
    out->choice_count = static_cast<int32_t>(option->choices.size());
    return 1;
}

int provider_feature_choice_get(void*, const char* package_id, const char* feature_id, const char* option_id,
                                int index, RecompLauncherCModChoice* out) {
    if (cleared(out) == nullptr || package_id == nullptr || feature_id == nullptr || option_id == nullptr ||
        index < 0) {
        return 0;
    }
    const Package* package = selected_package(state(), package_id);
    const Option* option = package != nullptr ? find_option(*package, feature_id, option_id) : nullptr;
    if (option == nullptr || static_cast<size_t>(index) >= option->choices.size()) return 0;
    const Choice& choice = option->choices[static_cast<size_t>(index)];
    put(out->value, choice.value);
    put(out->label, choice.label);
    return 1;
}

void switch_feature(Runtime& runtime, const Package& package, const Feature& feature, int enabled) {
    FeatureSelection& selection = feature_selection(runtime, package, feature);
    selection.enabled_set = true;
    selection.enabled = enabled != 0;
}

int provider_enable(void*, const char* package_id, int enabled) {
    if (package_id == nullptr) return 0;
    Runtime& runtime = state();
    const Package* package = selected_package(runtime, package_id);
    if (package == nullptr) return 0;
    for (const Feature& feature : package->features) switch_feature(runtime, *package, feature, enabled);
    return changed(runtime);
}

int provider_feature_enable(void*, const char* package_id, const char* feature_id, int enabled) {
    if (package_id == nullptr || feature_id == nullptr) return 0;
    Runtime& runtime = state();
    const Package* package = selected_package(runtime, package_id);
    const Feature* feature = package != nullptr ? find_feature(*package, feature_id) : nullptr;
    if (feature == nullptr) return 0;
    switch_feature(runtime, *package, *feature, enabled);
    return changed(runtime);
}

int provider_select(void*, const char* package_id, const char* version) {
    if (package_id == nullptr || version == nullptr) return 0;
    Runtime& runtime = state();
    const auto installed = runtime.packages.find(std::string_view(package_id));
    if (installed == runtime.packages.end() || installed->second.count(std::string_view(version)) == 0) {
        return refuse(runtime, "Unknown package version.");
    }
    runtime.selections[package_id].version = version;
    return changed(runtime);
}

int provider_set_option(void*, const char* package_id, const char* option_id, const char* value) {
    if (package_id == nullptr || option_id == nullptr || value == nullptr) return 0;
    return refuse(state(), "Package-level options are not used; edit the feature.");
}

int provider_feature_set_option(void*, const char* package_id, const char* feature_id, const char* option_id,
                                const char* value) {
    if (package_id == nullptr || feature_id == nullptr || option_id == nullptr || value == nullptr) return 0;
    Runtime& runtime = state();
    const Package* package = selected_package(runtime, package_id);
    const Option* option = package != nullptr ? find_option(*package, feature_id, option_id) : nullptr;
    const Feature* feature = option != nullptr ? find_feature(*package, feature_id) : nullptr;
    if (feature == nullptr) return 0;
    std::string reason;
    if (!validate_option_value(*option, value, &reason)) return refuse(runtime, reason.c_str());
    feature_selection(runtime, *package, *feature).values[option_id] = value;
    return changed(runtime);
}

const char* provider_error(void*) { return state().last_error.c_str(); }

int provider_diagnostic_count(void*, const char* package_id, const char* feature_id) {
    if (package_id == nullptr || feature_id == nullptr) return 0;
    int count = 0;
    for (const Diagnostic& d : state().validation.diagnostics) {
        count += d.package_id == package_id && d.feature_id == feature_id ? 1 : 0;
    }
    return count;
}

int provider_diagnostic_get(void*, const char* package_id, const char* feature_id, int index,
                            RecompLauncherCModDiagnostic* out) {
    if (cleared(out) == nullptr || package_id == nullptr || feature_id == nullptr || index < 0) return 0;
    for (const Diagnostic& d : state().validation.diagnostics) {
        if (d.package_id != package_id || d.feature_id != feature_id || index-- != 0) continue;
        put_diagnostic(out, d.subject, d.message, d.related_package_id, d.related_feature_id);
        return 1;
    }
    return 0;
}

// The package versions the scan skipped: the subject is the version folder
// under packages/ ("<id>/<version>", split at its one slash), so the page can
// name it and remove it; the message says what is wrong with its manifest.
int provider_catalog_diagnostic_count(void*) { return static_cast<int>(state().catalog_diagnostics.size()); }

int provider_catalog_diagnostic_get(void*, int index, RecompLauncherCModDiagnostic* out) {
    if (cleared(out) == nullptr || index < 0) return 0;
    const std::vector<CatalogDiagnostic>& skipped = state().catalog_diagnostics;
    if (static_cast<size_t>(index) >= skipped.size()) return 0;
    const CatalogDiagnostic& d = skipped[static_cast<size_t>(index)];
    put_diagnostic(out, d.package_id + "/" + d.version, d.message, d.package_id, "");
    return 1;
}

constexpr RecompLauncherCModProvider kLauncherProvider = {
    nullptr,
    provider_package_count,
    provider_package_get,
    provider_option_get,
    provider_choice_get,
    provider_version_count,
    provider_version_get,
    provider_install,
    provider_remove,
    provider_enable,
    provider_select,
    provider_set_option,
    provider_commit,
    provider_error,
    provider_feature_count,
    provider_feature_get,
    provider_feature_option_get,
    provider_feature_choice_get,
    provider_feature_enable,
    provider_feature_set_option,
    provider_diagnostic_count,
    provider_diagnostic_get,
    ".gbamod",
    "GBA mod package",
    nullptr,  // lobby_apply
    nullptr,  // resource_count
    nullptr,  // resource_get
    nullptr,  // resource_set_path
    provider_catalog_diagnostic_count,
    provider_catalog_diagnostic_get,
    0,        // hide_concealed_features
    0,        // background_commit
    nullptr,  // prepare
    nullptr,  // content_revision
    nullptr,  // set_quick_mod
    nullptr,  // commit_with_progress
    nullptr,  // import_resource
};

}  // namespace

}  // namespace korvane::mods

namespace korvane {

const RecompLauncherCModProvider* mod_runtime_launcher_provider() { return &mods::kLauncherProvider; }

}  // namespace korvane
