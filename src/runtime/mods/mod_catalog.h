// The mod runtime's records: the installed packages read from their
// manifests, the user's pending selection over them, its validation, the
// committed state a session runs with, and the plug-in registries.
//
// Everything lives in one process-wide `Runtime` reached through `state()`;
// only the mods code touches it, one thread at a time (the launcher pages,
// the pre-boot and the session all run on the main thread). Texts are byte
// strings kept as read, and every map is ordered by plain byte-wise
// comparison of its key, so versions sort as text ("10" before "9") and every
// walk (state.toml, activation order, launcher lists) follows that order.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "src/platform/types.h"
#include "src/runtime/mods/codebreaker.h"

namespace korvane::mods {

// Ordered by byte-wise key comparison, with lookups by string_view.
template <typename T>
using TextMap = std::map<std::string, T, std::less<>>;

// A plug-in's activation function or a reset callback.
using PluginFunction = void (*)();

// A game and stock ROM a package supports.
struct Target {
    std::string game_id;
    std::string rom_sha1;  // 40 lower-case hexadecimal characters
};

struct Feature {
    std::string id;
    std::string name;
    std::string description;
    std::string group = "General";
    bool default_enabled = false;
    std::vector<std::string> plugins;  // plug-in ids, in the order of their [[plugin]] sections
};

enum class OptionType : i32 {
    boolean = 0,
    choice = 1,
    integer = 2,
};

struct Choice {
    std::string value;
    std::string label;
};

struct Option {
    std::string feature;  // id of the owning feature
    std::string id;
    std::string label;
    std::string description;
    std::string group;
    OptionType type = OptionType::boolean;
    std::string default_value = "false";
    i64 min = 0;
    i64 max = 1;
    i64 step = 1;
    std::vector<Choice> choices;
};

// A user-supplied file that an enabled feature needs.
struct RequiredAsset {
    std::string feature;
    std::string id;
    std::string name;                     // what the user is asked for
    std::string sha1;                     // the digest the file must have
    i64 size = 0;                         // the byte size the file must have
    std::vector<std::string> extensions;  // accepted file-name extensions, without the dot
    std::string purpose;                  // why the file is needed
};

struct Cheat {
    std::string feature;
    std::string format;              // only "codebreaker"
    std::vector<std::string> codes;  // the code lines as written
    codebreaker::Program program;    // parsed from `codes` when the manifest is read
};

// One installed version of one package.
struct Package {
    i32 format_version = 0;
    std::string id;
    std::string version;  // also the name of its version directory
    std::string name;
    std::string author;
    std::string description;
    std::string license;
    std::filesystem::path directory;  // set by the scan, not by the manifest
    std::vector<Target> targets;
    std::vector<Feature> features;
    std::vector<Option> options;
    std::vector<RequiredAsset> assets;
    std::vector<Cheat> cheats;
};

struct FeatureSelection {
    bool enabled = false;
    bool enabled_set = false;     // `enabled` was given explicitly; else the feature's default applies
    TextMap<std::string> values;  // option id to value text; a missing option has its default
};

struct PackageSelection {
    std::string version;  // empty until a version is chosen
    TextMap<FeatureSelection> features;
    TextMap<std::string> assets;  // asset id to the chosen file's path; empty means not chosen
};

// A trusted plug-in bound to an enabled feature of the selection.
struct ResolvedPlugin {
    std::string plugin_id;
    std::string package_id;
    std::string feature_id;
    PluginFunction activate = nullptr;  // registered under `plugin_id`; not owned
};

// One validation finding.
struct Diagnostic {
    std::string package_id;
    std::string feature_id;
    std::string related_package_id;  // the other party of a conflict
    std::string related_feature_id;
    std::string subject;  // "target:<game id>", "plugin:<id>" or "asset:<id>"
    std::string message;
};

struct Validation {
    bool ok = true;  // nothing blocks a commit
    std::vector<Diagnostic> diagnostics;
    std::vector<ResolvedPlugin> plugins;  // ordered by plug-in id
};

struct CommittedCheat {
    std::string package_id;
    std::string feature_id;
    codebreaker::Program program;
};

// A package version the scan skipped, so the user can see and remove it.
struct CatalogDiagnostic {
    std::string package_id;          // the name of its package folder
    std::string version;             // the name of its version folder
    std::filesystem::path manifest;  // its manifest.toml
    std::string message;             // what is wrong, naming the manifest
};

struct Runtime {
    std::filesystem::path mods_dir;
    std::string game_id;
    std::string rom_sha1;
    TextMap<TextMap<Package>> packages;                    // package id, then version
    std::vector<CatalogDiagnostic> catalog_diagnostics;    // versions the last scan skipped
    TextMap<PackageSelection> selections;                  // may name packages that are not installed
    Validation validation;                                 // of the pending selection
    Validation committed;                                  // `validation` as of the last successful commit
    TextMap<TextMap<TextMap<std::string>>> option_values;  // package, feature, option
    TextMap<TextMap<std::string>> asset_paths;             // package, asset
    std::vector<CommittedCheat> cheats;                    // in commit order
    std::string last_error;
    bool initialized = false;
    // Preferences the activated plug-ins set.
    bool adaptive_view = false;
    i32 diagnostic_replay = -1;   // -1 none, 0 off, 1 on
    i32 internal_resolution = 0;  // 0 none, else 1 to 128
    i32 view_width = 0;           // 0 none, else 240 to 65535
};

struct RegisteredPlugin {
    PluginFunction activate = nullptr;
};

// The process's one mod runtime, made fresh on first use.
Runtime& state();

// The trusted plug-ins compiled into the program, and the callbacks every
// activation runs first (registration order, no duplicates). Both are made
// on first use, so static initialisers in any unit can fill them.
TextMap<RegisteredPlugin>& registered_plugins();
std::vector<PluginFunction>& reset_callbacks();

// The rule of every package, feature, option, asset and plug-in id: 1 to 96
// bytes of lower-case ASCII letters, digits, '-', '.' and '_', neither
// starting nor ending with '.'.
bool valid_id(std::string_view id);

// The first feature of `package` with that id, or null.
const Feature* find_feature(const Package& package, std::string_view id);
Feature* find_feature(Package& package, std::string_view id);

// The selection entry of one feature, made when missing; the package's entry
// is made too, and an empty selected version becomes `package`'s.
FeatureSelection& feature_selection(Runtime& runtime, const Package& package, const Feature& feature);

}  // namespace korvane::mods
