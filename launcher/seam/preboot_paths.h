// Where the pre-boot and the session find the files that live beside the
// program: the base folder, config.ini, keybinds.ini, rom.cfg and bios.cfg,
// the paths remembered in the last two (or named by the game configuration),
// the desktop entry's icons and installation folder, the ROM patch cache and
// the battery save the launcher shows.
#pragma once

#include <string>
#include <vector>

#include "src/runtime/session/program_folder.h"

namespace korvane {
struct RunOptions;
}  // namespace korvane

namespace korvane_seam {

// base_folder and base_file_path (src/runtime/session/program_folder.h) give
// the base folder and the files in it.

// The file a one-line path file's `text` names: relative texts count from the
// folder of `line_file`. Empty for an empty text or a file that is not there;
// else the path made canonical as far as it exists.
std::string remembered_file_path(const std::string& text, const std::string& line_file);

// A value of the game configuration at `config_file` as a path: relative
// values count from the file's folder; lexically normal, not checked.
std::string config_relative_path(const std::string& config_file, const std::string& value);

// `relative` inside `base` made absolute when that file is there, else empty.
std::string existing_file_path(const std::string& base, const char* relative);

// The folder of the first game configuration found (the working folder, the
// base folder, then the one above it); empty when there is none.
std::string installation_folder(const std::string& base, const char* default_config);

// Creates "mods/rom-patches" inside `base` with its parents and answers it;
// empty, with the system's message in *error, when it cannot be made.
std::string make_patch_cache_folder(const std::string& base, std::string* error);

// The battery save the launcher shows: the imposed `override_path`, else the
// ROM's path with the extension ".sav", else empty.
std::string displayed_save_path(const std::string& override_path, const std::string& rom);

// Every path the pre-boot works with. The launcher road's fields stay empty
// until preboot_launcher_paths fills them.
struct PrebootPaths {
    std::string base;
    std::string config_ini;
    std::string keybinds_ini;
    std::string rom_cfg;
    std::string bios_cfg;
    // The launcher road only.
    std::string rom;          // remembered ROM path
    std::string bios;         // remembered BIOS path
    std::string icon_ico;     // desktop-entry icons, when the files are there
    std::string icon_png;
    std::string install_dir;  // the folder of the game configuration
};

// The base folder of `args` (the program name first) and the four files.
PrebootPaths preboot_paths(const std::vector<std::string>& args, const korvane::RunOptions& options);

// The mod store: "mods" in the base folder.
std::string preboot_mods_dir(const PrebootPaths& paths);

// The remembered ROM and BIOS paths of rom.cfg and bios.cfg, then the game
// configuration's [rom] and [bios] paths for those still empty; the desktop
// entry's paths when the game has one.
void preboot_launcher_paths(PrebootPaths& paths, const korvane::RunOptions& options);

}  // namespace korvane_seam
