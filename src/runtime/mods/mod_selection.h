// The pending selection turned into facts: which installed version of each
// package is in use, which of its features are on, and whether the enabled
// features fit the game and stock ROM of the catalog, the trusted plug-ins
// compiled in and the user-supplied files they need.
//
// Resolution fills in the selection as it goes: every package it visits gets
// an entry, an empty version becomes the one then in use, and every feature
// looked at gets an entry with its default. None of this takes a lock.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/runtime/mods/asset_spec.h"
#include "src/runtime/mods/mod_catalog.h"

namespace korvane::mods {

// The installed version in use: the selected one when it is installed, else
// the version whose text sorts last. Null when the package has none.
const Package* selected_package(const Runtime& runtime, std::string_view id);

// One package per installed id, ascending id.
std::vector<const Package*> selected_packages(const Runtime& runtime);

// The features of every entry of selected_packages, in manifest order.
std::vector<std::pair<const Package*, const Feature*>> selected_features(const Runtime& runtime);

// The explicit flag of the feature's selection, else its default.
bool feature_enabled(Runtime& runtime, const Package& package, const Feature& feature);

// Some target of the package names the catalog's game id and ROM SHA-1,
// byte for byte.
bool target_matches(const Package& package, const Runtime& runtime);

// What the picker and the check of a required asset are given. `spec` points
// at this record's own texts and at the asset's SHA-1, so the asset must
// outlive the record; a copy points at the copy's texts.
struct RequiredAssetPickerSpec {
    std::string name;
    std::string filter;  // "<name> (<patterns>)" NUL "<patterns>" NUL
    std::string title;
    AssetSpec spec;

    RequiredAssetPickerSpec() = default;
    RequiredAssetPickerSpec(const RequiredAssetPickerSpec& other);
    RequiredAssetPickerSpec& operator=(const RequiredAssetPickerSpec& other);

private:
    void point_at_own_texts();
};

RequiredAssetPickerSpec required_asset_spec(const RequiredAsset& asset);

// Checks the pending selection. Every finding makes it invalid.
Validation validate(Runtime& runtime);

// Replaces the process runtime's validation by a fresh one.
void refresh_validation();

}  // namespace korvane::mods
