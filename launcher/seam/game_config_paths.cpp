#include "launcher/seam/game_config_paths.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

#include "launcher/core/launcher_files.h"
#include "src/platform/files.h"
#include "src/runtime/mods/mod_native_program.h"

namespace korvane_seam {
namespace {

namespace fs = std::filesystem;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The quoted value of a matching "key = "..."" line of the section, or
// nothing when the line does not give one.
bool line_value(std::string_view line, const std::string& key, std::string* value) {
    const std::size_t start = line.find_first_not_of(" \t");
    const std::size_t equals = line.find('=');
    if (start == std::string_view::npos || equals == std::string_view::npos || equals < start) return false;
    std::size_t key_end = equals;
    while (key_end > start && is_blank(line[key_end - 1])) --key_end;
    if (line.substr(start, key_end - start) != key) return false;
    const std::string_view rest = line.substr(equals + 1);
    const std::size_t open = rest.find('"');
    const std::size_t close = rest.rfind('"');
    if (open == std::string_view::npos || close == open) return false;
    *value = std::string(rest.substr(open + 1, close - open - 1));
    return true;
}

bool valid_utf8(const char* text) {
    std::uint16_t* wide = lm_native_save_path_wide(text);
    std::free(wide);
    return wide != nullptr;
}

}  // namespace

std::string toml_path_value(const std::string& toml_path, const std::string& section, const std::string& key) {
    std::string text;
    if (korvane::platform::read_regular_file(toml_path, &text, nullptr) != korvane::platform::ReadResult::kRead) return {};
    std::istringstream file(text);
    std::string current;  // keys before the first header belong to the empty section
    std::string value;
    bool found = false;
    for (std::string line; !found && std::getline(file, line);) {
        const std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#' || line[first] == ';') continue;
        if (line[first] == '[') {
            const std::size_t close = line.find(']', first + 1);
            if (close != std::string::npos) current = line.substr(first + 1, close - first - 1);
            continue;
        }
        found = current == section && line_value(line, key, &value);
    }
    if (value.empty()) return {};

    const fs::path path(value);
    if (path.is_absolute()) return value;
    const fs::path joined = fs::path(toml_path).parent_path() / path;
    std::error_code ec;
    const fs::path canonical = fs::weakly_canonical(joined, ec);
    return ec ? joined.string() : canonical.string();
}

const char* native_save_path(void* user, const char* rom_path) {
    auto* context = static_cast<SavePathContext*>(user);
    if (context == nullptr) return nullptr;
    if (!context->override_path.empty()) return context->override_path.c_str();
    if (rom_path == nullptr || rom_path[0] == '\0' || !valid_utf8(rom_path)) return nullptr;

    const char* name_space = nullptr;
    const RecompLauncherCModProvider* provider = context->provider;
    const korvane::RunOptions* options = context->options;
    if (provider != nullptr && options != nullptr && provider->feature_count != nullptr &&
        provider->feature_get != nullptr) {
        for (std::size_t p = 0; p < options->native_program_count; ++p) {
            const korvane::ModNativeProgramProfile& profile = options->native_programs[p];
            if (profile.package_id == nullptr || profile.feature_id == nullptr) continue;
            for (int index = 0; index < provider->feature_count(provider->user_data); ++index) {
                RecompLauncherCModFeature feature{};
                if (provider->feature_get(provider->user_data, index, &feature) == 0) return nullptr;
                if (feature.enabled == 0 || std::strcmp(feature.package_id, profile.package_id) != 0 ||
                    std::strcmp(feature.id, profile.feature_id) != 0) {
                    continue;
                }
                if (profile.save_namespace == nullptr || profile.save_namespace[0] == '\0') return nullptr;
                if (name_space != nullptr && std::strcmp(name_space, profile.save_namespace) != 0) return nullptr;
                name_space = profile.save_namespace;
            }
        }
    }

    fs::path save(rom_path);
    save.replace_extension(name_space != nullptr ? "." + std::string(name_space) + ".sav" : std::string(".sav"));
    context->result = save.string();
    return context->result.c_str();
}

}  // namespace korvane_seam
