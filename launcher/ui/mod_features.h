// The MODS page's features view apart from its drawing: the list order, the
// search over a feature, the resource picker's patterns, and what the user's
// actions do through the mod provider (switching features, "Disable all"
// with its rollback, picking a feature's files and walking the user through
// the required ones still missing). UI thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "launcher/core/launcher_model.h"
#include "src/runtime/mods/mod_provider.h"

// One row of the features list: the feature's provider index and its record.
struct ModFeatureListItem {
    int index = 0;
    RecompLauncherCModFeature feature{};
};

// The list order: group, name, package id, feature id, each compared as
// bytes; an empty group sorts first.
bool mod_feature_less(const ModFeatureListItem& a, const ModFeatureListItem& b);

// Whether `query` finds `feature`: an empty query finds every feature;
// otherwise the query, lowered byte by byte, is a substring of the lowered
// name, id, group, author, description, package name, package id and status
// joined by blanks, followed by the translated "EXPERIMENTAL" (stage 1) or
// "DEVELOPER" (stage 2).
bool mod_feature_matches(const char* query, const RecompLauncherCModFeature& feature);

// The longest file pattern a picker takes; longer ones are dropped.
inline constexpr std::size_t kModPatternMax = 63;
// A resource's comma-separated pattern list: blanks around each piece
// trimmed, empty and over-long pieces dropped.
std::vector<std::string> mod_resource_patterns(const char* list);

// The resource is chosen as a folder ("directory" or "folder").
bool mod_resource_is_folder(const RecompLauncherCModResource& resource);

// Switches one feature; false (with the page's error message) without a
// provider or its slot, while mods may not be changed, for a feature the page
// does not list, or when the provider refuses. A switch-on asks for the
// first required file still missing. The BIOS is checked again in every case.
bool change_mod_feature(LauncherModel* model, const RecompLauncherCModFeature& feature, bool enable);

// Switches off every listed enabled feature; the first refusal switches the
// earlier ones back on, in reverse order, and shows the provider's text.
void mod_features_disable_all(LauncherModel* model);

// Opens the picker for `resource` of a feature (a folder picker for a
// folder resource); the chosen path is imported through the model's job or
// set through the provider. `done` (may be empty) hears the path (null on
// cancel) and whether the provider took it.
void pick_mod_feature_resource(LauncherModel* model, const char* package_id, const char* feature_id,
                               const RecompLauncherCModResource& resource,
                               std::function<void(const char* path, bool ok)> done);

// Picks the first required resource without a path from index `first` on;
// each success goes on to the next, a cancel leaves "<label> not selected."
// in the page's message.
void prompt_missing_mod_resources(LauncherModel* model, const char* package_id, const char* feature_id, int first);

// "Open folder" of a folder resource: its "file:" URL handed to the system's
// opener; the result, or "Could not open folder: <reason>", in the message.
void mod_resource_open_folder(LauncherModel* model, const RecompLauncherCModResource& resource);
