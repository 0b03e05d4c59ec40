#include "src/runtime/mods/mod_state_file.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include "src/platform/files.h"
#include "src/platform/process.h"
#include "src/runtime/mods/mod_toml.h"

namespace korvane::mods {

namespace {

enum class StateSection { none, package, feature, values, asset };

// The section and ids the lines read so far leave current.
struct Reader {
    explicit Reader(TextMap<PackageSelection>& into) : selections(into) {}

    TextMap<PackageSelection>& selections;
    StateSection section = StateSection::none;
    std::string package_id;
    std::string feature_id;
    std::string asset_id;
    bool has_package = false;
    bool has_feature = false;
    bool has_asset = false;

    void header(StateSection next) {
        if (next != StateSection::values) has_package = has_feature = has_asset = false;
        section = next;
    }

    void key(std::string_view key, std::string_view value) {
        std::string text;
        bool flag = false;
        switch (section) {
        case StateSection::none:
            return;
        case StateSection::package:
            if (key == "id" && parse_string(value, &text)) {
                set_package(std::move(text));
            } else if (key == "version" && has_package && parse_string(value, &text)) {
                selections[package_id].version = std::move(text);
            }
            return;
        case StateSection::feature:
            if (key == "package_id" && parse_string(value, &text)) {
                set_package(std::move(text));
            } else if (key == "id" && parse_string(value, &text)) {
                feature_id = std::move(text);
                has_feature = true;
                if (has_package) selections[package_id].features[feature_id];
            } else if (key == "enabled" && has_package && has_feature && parse_bool(value, &flag)) {
                FeatureSelection& feature = selections[package_id].features[feature_id];
                feature.enabled = flag;
                feature.enabled_set = true;
            }
            return;
        case StateSection::values:
            if (has_package && has_feature && parse_string(value, &text)) {
                selections[package_id].features[feature_id].values[std::string(key)] = std::move(text);
            }
            return;
        case StateSection::asset:
            if (key == "package_id" && parse_string(value, &text)) {
                set_package(std::move(text));
            } else if (key == "id" && has_package && parse_string(value, &text)) {
                asset_id = std::move(text);
                has_asset = true;
                selections[package_id].assets[asset_id];
            } else if (key == "path" && has_package && has_asset && parse_string(value, &text)) {
                selections[package_id].assets[asset_id] = std::move(text);
            }
            return;
        }
    }

    void set_package(std::string id) {
        package_id = std::move(id);
        has_package = true;
        selections[package_id];
    }

    void line(std::string_view raw) {
        const std::string_view line = trim(strip_comment(raw));
        if (line.empty()) return;
        if (line == "[[package]]") return header(StateSection::package);
        if (line == "[[feature]]") return header(StateSection::feature);
        if (line == "[feature.values]") return header(StateSection::values);
        if (line == "[[asset]]") return header(StateSection::asset);
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) return;
        key(trim(line.substr(0, equals)), trim(line.substr(equals + 1)));
    }
};

}  // namespace

std::string state_file_text(const TextMap<PackageSelection>& selections) {
    std::string out = "format_version = 1\n";
    for (const auto& [package, selection] : selections) {
        out += "\n[[package]]\nid = " + quote_toml(package) + "\nversion = " + quote_toml(selection.version) + "\n";
    }
    for (const auto& [package, selection] : selections) {
        for (const auto& [feature, chosen] : selection.features) {
            out += "\n[[feature]]\npackage_id = " + quote_toml(package) + "\nid = " + quote_toml(feature) + "\n";
            if (chosen.enabled_set) out += chosen.enabled ? "enabled = true\n" : "enabled = false\n";
            if (!chosen.values.empty()) {
                out += "\n[feature.values]\n";
                for (const auto& [option, value] : chosen.values) out += option + " = " + quote_toml(value) + "\n";
            }
        }
    }
    for (const auto& [package, selection] : selections) {
        for (const auto& [asset, path] : selection.assets) {
            if (path.empty()) continue;
            out += "\n[[asset]]\npackage_id = " + quote_toml(package) + "\nid = " + quote_toml(asset) +
                   "\npath = " + quote_toml(path) + "\n";
        }
    }
    return out;
}

bool read_state_file(const std::filesystem::path& path, TextMap<PackageSelection>* selections) {
    std::string text, why;
    if (platform::read_regular_file(path.string(), &text, &why) != platform::ReadResult::kRead) return false;
    std::istringstream in(text);
    Reader reader(*selections);
    std::string line;
    while (std::getline(in, line)) reader.line(line);
    return true;
}

bool write_state_file(const std::filesystem::path& mods_dir, const TextMap<PackageSelection>& selections,
                      std::string* error) {
    const std::string text = state_file_text(selections);
    const std::string target = (mods_dir / "state.toml").string();
    // Nothing to commit: the file already says this, or there is no file and
    // nothing is selected (what a missing file means). Nothing is written.
    std::string stored;
    const platform::ReadResult read = platform::read_regular_file(target, &stored, nullptr);
    if ((read == platform::ReadResult::kRead && stored == text) ||
        (read == platform::ReadResult::kMissing && selections.empty())) {
        return true;
    }
    std::error_code ignored;
    std::filesystem::create_directories(mods_dir, ignored);
    const std::string temporary = target + "." + std::to_string(platform::current_pid()) + ".tmp";
    std::string why;
    bool created = false;
    if (!platform::write_file_synced(temporary, text.data(), text.size(), &why, &created)) {
        if (error) *error = created ? "cannot finish writing mod state" : "cannot write mod state";
        return false;
    }
    if (!platform::rename_replacing(temporary, target, &why)) {
        platform::remove_file(temporary);
        if (error) *error = "cannot publish mod state: " + why;
        return false;
    }
    return true;
}

}  // namespace korvane::mods
