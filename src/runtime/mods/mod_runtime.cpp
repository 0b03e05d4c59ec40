// The mod runtime as a session and the launcher see it. Initialisation reads
// the catalog and the pending selection from the mods folder; the commit
// checks the ROM and the required files, validates the selection, writes
// state.toml and only then publishes what the session runs with: the
// plug-ins to activate, the option values, the asset paths and the cheats.
#include "src/runtime/mods/mod_runtime.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "src/runtime/mods/asset_spec.h"
#include "machine/core/sha1.h"

#include "src/runtime/mods/mod_audio.h"
#include "src/runtime/mods/mod_catalog.h"
#include "src/runtime/mods/mod_catalog_scan.h"
#include "src/runtime/mods/mod_options.h"
#include "src/runtime/mods/mod_selection.h"
#include "src/runtime/mods/mod_state_file.h"
#include "src/platform/log.h"

namespace korvane {

namespace {

bool is_lower_sha1(const std::string& text) {
    return text.size() == 40 &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

bool mod_runtime_initialize(const std::string& mods_folder, const std::string& game_id,
                            const std::string& rom_sha1, std::string* error) {
    gba_mod_audio_reset();
    mods::Runtime& runtime = mods::state();
    runtime = mods::Runtime{};
    runtime.mods_dir = mods_folder;
    runtime.game_id = game_id;
    runtime.rom_sha1 = rom_sha1;
    const auto fail = [&](const std::string& text) {
        if (error) *error = text;
        return false;
    };
    if (game_id.empty() || !is_lower_sha1(rom_sha1)) return fail("invalid GBA mod target identity");
    if (!mods::scan(runtime, &runtime.last_error)) return fail(runtime.last_error);

    runtime.selections.clear();
    const std::filesystem::path state_file = runtime.mods_dir / "state.toml";
    std::error_code ec;
    const bool present = std::filesystem::symlink_status(state_file, ec).type() != std::filesystem::file_type::not_found;
    if (present && !mods::read_state_file(state_file, &runtime.selections)) {
        runtime.last_error = "cannot read mod state";
        return fail(runtime.last_error);
    }
    runtime.validation = mods::validate(runtime);
    runtime.last_error.clear();
    runtime.initialized = true;
    return true;
}

bool mod_runtime_commit_impl(const std::filesystem::path& rom_path, bool interactive, std::string* error,
                             const KnownRomFile* known) {
    mods::Runtime& runtime = mods::state();
    if (!runtime.initialized) return true;
    const auto fail = [&](const std::string& text) {
        runtime.last_error = text;
        if (error) *error = text;
        return false;
    };
    runtime.asset_paths.clear();
    runtime.option_values.clear();
    runtime.cheats.clear();

    if (!rom_path.empty()) {
        std::string digest;
        platform::FileStamp stamp;
        if (known != nullptr && std::filesystem::path(known->path) == rom_path &&
            platform::file_stamp(rom_path.string().c_str(), &stamp) && stamp == known->stamp) {
            digest = known->sha1;
        } else {
            std::vector<u8> rom;
            if (!mods::read_file(rom_path, &rom, &runtime.last_error)) return fail(runtime.last_error);
            digest = gba::sha1(rom.data(), rom.size()).hex();
        }
        if (digest != runtime.rom_sha1) return fail("The selected ROM does not match this mod catalog target.");
    }

    // The picker only locates remembered-path files by this path, and the
    // required-asset spec remembers nothing: the file is never started.
    const std::string picker_anchor = (runtime.mods_dir.parent_path() / "korvane-mod-asset-picker").string();
    for (const mods::Package* package : mods::selected_packages(runtime)) {
        if (!mods::target_matches(*package, runtime)) continue;
        mods::PackageSelection& selection = runtime.selections[package->id];
        if (selection.version.empty()) selection.version = package->version;
        for (const mods::RequiredAsset& asset : package->assets) {
            const mods::Feature* feature = mods::find_feature(*package, asset.feature);
            if (feature == nullptr || !mods::feature_enabled(runtime, *package, *feature)) continue;
            const auto stored = selection.assets.find(asset.id);
            const std::string candidate = stored != selection.assets.end() ? stored->second : std::string();
            const mods::RequiredAssetPickerSpec spec = mods::required_asset_spec(asset);
            const AssetResult result = interactive ? resolve_asset(candidate, spec.spec, picker_anchor)
                                                   : validate_asset_path(candidate, spec.spec);
            if (!result.ok) return fail("Required asset '" + asset.name + "' was not accepted: " + result.error);
            selection.assets[asset.id] = result.path;
        }
    }

    runtime.validation = mods::validate(runtime);
    if (!runtime.validation.ok) return fail("Resolve the highlighted mod conflicts before Play.");
    if (std::string reason; !mods::write_state_file(runtime.mods_dir, runtime.selections, &reason)) {
        // With no mod selected the session does not depend on the file.
        if (!mods::selected_packages(runtime).empty()) return fail(reason);
        korvane::platform::log_line(korvane::platform::LogCategory::kMods, korvane::platform::LogLevel::kWarning,
                                    "warning: %s (no mod is selected)\n", reason.c_str());
    }
    runtime.committed = runtime.validation;

    for (const mods::Package* package : mods::selected_packages(runtime)) {
        if (!mods::target_matches(*package, runtime)) continue;
        const auto enabled = [&](const std::string& feature_id) -> const mods::Feature* {
            const mods::Feature* feature = mods::find_feature(*package, feature_id);
            return feature != nullptr && mods::feature_enabled(runtime, *package, *feature) ? feature : nullptr;
        };
        for (const mods::Option& option : package->options) {
            const mods::Feature* feature = enabled(option.feature);
            if (feature == nullptr) continue;
            std::string value = mods::option_value(runtime, *package, *feature, option);
            std::string reason;
            // A value stored before the package changed may no longer fit:
            // plug-ins only ever read values their option accepts.
            if (!mods::validate_option_value(option, value, &reason)) {
                korvane::platform::log_line(korvane::platform::LogCategory::kMods, korvane::platform::LogLevel::kInfo,
                                            "option %s/%s/%s: stored value ignored: %s\n", package->id.c_str(),
                                            feature->id.c_str(), option.id.c_str(), reason.c_str());
                value = option.default_value;
            }
            runtime.option_values[package->id][feature->id][option.id] = std::move(value);
        }
        const mods::PackageSelection& selection = runtime.selections[package->id];
        for (const mods::RequiredAsset& asset : package->assets) {
            const auto chosen = selection.assets.find(asset.id);
            if (enabled(asset.feature) != nullptr && chosen != selection.assets.end()) {
                runtime.asset_paths[package->id][asset.id] = chosen->second;
            }
        }
        for (const mods::Cheat& cheat : package->cheats) {
            const mods::Feature* feature = enabled(cheat.feature);
            if (feature != nullptr) runtime.cheats.push_back({package->id, feature->id, cheat.program});
        }
    }
    runtime.last_error.clear();
    return true;
}

int provider_commit(void*, const char* rom_path) {
    std::string error;
    const bool committed = mod_runtime_commit_impl(rom_path != nullptr ? rom_path : "", true, &error);
    mods::state().last_error = committed ? std::string() : error;
    return committed ? 1 : 0;
}

bool mod_runtime_commit(const std::string& rom_path, std::string* error, const KnownRomFile* known) {
    return mod_runtime_commit_impl(rom_path, false, error, known);
}

void mod_runtime_run_cheats(const codebreaker::Memory& memory) {
    for (const mods::CommittedCheat& cheat : mods::state().cheats) codebreaker::run(cheat.program, memory);
}

std::vector<std::string> mod_runtime_committed_cheat_names() {
    std::vector<std::string> names;
    for (const mods::CommittedCheat& cheat : mods::state().cheats) {
        names.push_back(cheat.package_id + "/" + cheat.feature_id);
    }
    return names;
}

size_t mod_runtime_committed_cheat_count() { return mods::state().cheats.size(); }

const char* mod_runtime_required_asset_path(std::string_view package_id, std::string_view asset_id) {
    const mods::Runtime& runtime = mods::state();
    const auto package = runtime.asset_paths.find(package_id);
    if (package == runtime.asset_paths.end()) return nullptr;
    const auto asset = package->second.find(asset_id);
    return asset == package->second.end() ? nullptr : asset->second.c_str();
}

}  // namespace korvane

int gba_mod_runtime_commit_c(const char* rom_path) {
    std::string error;
    return korvane::mod_runtime_commit_impl(rom_path != nullptr ? rom_path : "", false, &error) ? 1 : 0;
}
