#include "launcher/seam/preboot_paths.h"

#include <filesystem>
#include <system_error>

#include "launcher/seam/game_config_paths.h"
#include "launcher/core/path_files.h"
#include "src/platform/paths.h"
#include "src/runtime/mods/run_options.h"
#include "src/runtime/mods/text_cells.h"

namespace korvane_seam {

namespace fs = std::filesystem;

namespace {

// A path whose status can be read and that names something.
bool is_there(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    return !ec && fs::exists(status);
}

// The first line of a one-line path file without its trailing blanks.
std::string trimmed_line(const std::string& file) {
    std::string line = read_single_line(file);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    return line;
}

// The game configurations to try, in order: the plain name from the working
// folder, then inside the base folder, then inside the folder above it.
std::vector<fs::path> config_candidates(const std::string& base, const std::string& name) {
    const fs::path folder(base);
    return {fs::path(name), folder / name, folder.parent_path() / name};
}

}  // namespace

std::string remembered_file_path(const std::string& text, const std::string& line_file) {
    if (text.empty()) return {};
    fs::path path(text);
    if (!path.is_absolute()) path = fs::path(line_file).parent_path() / path;
    if (!is_there(path)) return {};
    std::error_code ec;
    const fs::path canonical = fs::weakly_canonical(path, ec);
    return ec ? path.lexically_normal().string() : canonical.string();
}

std::string config_relative_path(const std::string& config_file, const std::string& value) {
    if (value.empty()) return {};
    fs::path path(value);
    if (!path.is_absolute()) path = fs::path(config_file).parent_path() / path;
    return path.lexically_normal().string();
}

std::string existing_file_path(const std::string& base, const char* relative) {
    if (!is_set(relative)) return {};
    const fs::path path = fs::path(base) / relative;
    if (!is_there(path)) return {};
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    return ec ? std::string() : absolute.string();
}

std::string installation_folder(const std::string& base, const char* default_config) {
    const std::string name = is_set(default_config) ? default_config : "game.toml";
    std::error_code ec;
    const fs::path working = fs::current_path(ec);
    std::vector<fs::path> candidates = config_candidates(base, name);
    if (!ec) candidates.front() = working / name;
    for (const fs::path& candidate : candidates) {
        if (!is_there(candidate)) continue;
        const fs::path absolute = fs::absolute(candidate, ec);
        return ec ? std::string() : absolute.parent_path().string();
    }
    return {};
}

std::string make_patch_cache_folder(const std::string& base, std::string* error) {
    const fs::path folder = fs::path(base) / "mods" / "rom-patches";
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        if (error != nullptr) *error = ec.message();
        return {};
    }
    return folder.string();
}

std::string displayed_save_path(const std::string& override_path, const std::string& rom) {
    if (!override_path.empty()) return override_path;
    if (rom.empty()) return {};
    return fs::path(rom).replace_extension(".sav").string();
}

std::string preboot_mods_dir(const PrebootPaths& paths) { return (fs::path(paths.base) / "mods").string(); }

PrebootPaths preboot_paths(const std::vector<std::string>& args, const korvane::RunOptions& options) {
    PrebootPaths paths;
    paths.base = base_folder(args.empty() ? std::string() : args.front());
    paths.config_ini = base_file_path(paths.base, options.config_ini_path, "config.ini");
    paths.keybinds_ini = base_file_path(paths.base, options.keybinds_ini_path, "keybinds.ini");
    paths.rom_cfg = base_file_path(paths.base, options.rom_cfg_path, "rom.cfg");
    paths.bios_cfg = base_file_path(paths.base, options.bios_cfg_path, "bios.cfg");
    return paths;
}

void preboot_launcher_paths(PrebootPaths& paths, const korvane::RunOptions& options) {
    paths.rom = remembered_file_path(trimmed_line(paths.rom_cfg), paths.rom_cfg);
    paths.bios = remembered_file_path(trimmed_line(paths.bios_cfg), paths.bios_cfg);

    if ((paths.rom.empty() || paths.bios.empty()) && is_set(options.default_config)) {
        for (const fs::path& candidate : config_candidates(paths.base, options.default_config)) {
            if (!is_there(candidate)) continue;
            const std::string config = candidate.string();
            if (paths.rom.empty()) paths.rom = config_relative_path(config, toml_path_value(config, "rom", "path"));
            if (paths.bios.empty()) {
                paths.bios = config_relative_path(config, toml_path_value(config, "bios", "path"));
            }
            break;
        }
    }

    if (is_set(options.short_name)) {
        paths.icon_ico = existing_file_path(paths.base, options.icon_ico);
        paths.icon_png = existing_file_path(paths.base, options.icon_png);
        paths.install_dir = installation_folder(paths.base, options.default_config);
    }
}

}  // namespace korvane_seam
