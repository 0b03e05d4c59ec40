#include "launcher/seam/game_launcher_preboot.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>

#include "launcher/core/launcher_entry.h"
#include "launcher/core/launcher_launch_options.h"
#include "launcher/seam/launcher_exchange.h"
#include "launcher/core/launcher_profile.h"
#include "launcher/core/path_files.h"
#include "launcher/seam/preboot_paths.h"
#include "launcher/seam/profile_options.h"
#include "launcher/seam/solar_settings.h"
#include "src/platform/env.h"
#include "src/platform/files.h"
#include "src/runtime/mods/mod_runtime.h"
#include "src/runtime/session/build_bios.h"
#include "src/runtime/session/cli_args.h"
#include "src/runtime/session/game_config.h"
#include "src/runtime/session/native_save_path.h"
#include "src/runtime/session/netplay_session.h"
#include "src/runtime/mods/run_options.h"
#include "src/runtime/mods/text_cells.h"
#include "src/platform/log.h"

namespace {

using korvane_seam::LauncherRecords;
using korvane_seam::PrebootPaths;
using korvane_seam::SeamConfig;
using korvane_seam::SeamSolar;

// Options of a run that needs no launcher: the session starts at once.
constexpr std::string_view kDirectStartOptions[] = {
    "--frames", "--steps",  "--tcp",  "--no-window", "--dump-bmp", "--dump-png", "--load-state",
    "--replay-diagnostic",  "--rom",  "--help",      "-h",
};

constexpr std::size_t kRomBufferSize = 1024;

// Pointers to the texts of `args` followed by a null, as argv.
std::vector<char*> argument_pointers(std::vector<std::string>& args) {
    std::vector<char*> pointers;
    pointers.reserve(args.size() + 1);
    for (std::string& arg : args) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Takes the launcher's switches out of `args` and answers what they asked for.
int take_launcher_switches(std::vector<std::string>& args) {
    std::vector<char*> pointers = argument_pointers(args);
    int count = static_cast<int>(args.size());
    const int mode = recomp_launcher_parse_cli_args(&count, pointers.data());
    std::vector<std::string> kept(pointers.begin(), pointers.begin() + count);
    args = std::move(kept);
    return mode;
}

// Whether an argument before any "--" asks for a direct start.
bool asks_direct_start(const std::vector<std::string>& args) {
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--") return false;
        for (const std::string_view option : kDirectStartOptions) {
            if (args[i] == option) return true;
        }
    }
    return false;
}

bool asks_help(const std::vector<std::string>& args) {
    for (std::size_t i = 1; i < args.size() && args[i] != "--"; ++i) {
        if (args[i] == "--help" || args[i] == "-h") return true;
    }
    return false;
}

bool environment_skips() {
    return korvane::platform::env_switch("KORVANE_NO_LAUNCHER");
}

// The mod provider for the launcher: null without the game's identity, or
// when the catalog does not open (the launcher then has no MODS page).
const RecompLauncherCModProvider* open_mods(const PrebootPaths& paths, const korvane::RunOptions& options) {
    if (!is_set(options.game_id) || !is_set(options.expected_rom_sha1)) return nullptr;
    const std::string folder = korvane_seam::preboot_mods_dir(paths);
    // The digest as the session hands it to the catalog: in lower case.
    std::string sha1 = options.expected_rom_sha1;
    for (char& c : sha1) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string error;
    if (!korvane::mod_runtime_initialize(folder, options.game_id, sha1, &error)) {
        korvane::platform::log_line(korvane::platform::LogCategory::kLauncher, korvane::platform::LogLevel::kError,
                                    "mods unavailable: %s\n", error.c_str());
        return nullptr;
    }
    return korvane::mod_runtime_launcher_provider();
}

// The profile of config.ini, with the game's defaults where it stores none.
SeamConfig load_profile(const PrebootPaths& paths, const korvane::RunOptions& options, bool log = true) {
    SeamConfig config;
    korvane_seam::seam_config_load(paths.config_ini, config, log);
    if (config.sharp_filter < 0) config.sharp_filter = options.sharp_filter_default ? 1 : 0;
    if (config.affine_filter < 0) config.affine_filter = options.affine_filter_default ? 1 : 0;
    if (config.assist_tools < 0) config.assist_tools = options.assist_tools_default ? 1 : 0;
    if (config.assist_fast_forward_multiplier < 2 || config.assist_fast_forward_multiplier > 10) {
        const int fallback = options.fast_forward_multiplier_default;
        config.assist_fast_forward_multiplier = fallback < 2 ? 2 : fallback > 10 ? 10 : fallback;
    }
    return config;
}

std::string cell_text(const char* cell, std::size_t size) { return std::string(cell, strnlen(cell, size)); }

// The expected ROM digest: the launch record's, else the one the game
// configuration names as the session reads it (a configuration it refuses
// names none here; the session reports it).
std::string expected_rom_digest(std::vector<std::string>& args, const korvane::RunOptions& options) {
    if (is_set(options.expected_rom_sha1)) return options.expected_rom_sha1;
    std::vector<char*> pointers = argument_pointers(args);
    korvane::Args config;
    if (is_set(options.title)) config.short_name = options.title;  // names the overlays, as in the session
    korvane::find_config_arg(static_cast<int>(args.size()), pointers.data(), &config);
    std::string error;
    std::vector<std::string> warnings;
    if (!korvane::load_config(&config, &error, &warnings)) return {};
    return config.rom_sha1;
}

// The open BIOS beside the program runs when no BIOS is chosen (without
// the file the session asks for one as it always did).
void append_bundled_bios(std::vector<std::string>& args, const PrebootPaths& paths) {
    const std::string bundled = korvane::bundled_bios_path(paths.base);
    std::error_code ec;
    if (std::filesystem::is_regular_file(bundled, ec)) args.insert(args.end(), {"--bios", bundled});
}

// Appends what the user chose to play with and remembers the files.
void append_choices(std::vector<std::string>& args, const RecompLauncherCSettings& settings, const std::string& rom,
                    const PrebootPaths& paths) {
    if (!rom.empty()) {
        args.insert(args.end(), {"--rom", rom});
        const std::string sha1 = cell_text(settings.rom_patch_sha1, sizeof settings.rom_patch_sha1);
        const std::string crc32 = cell_text(settings.rom_patch_crc32, sizeof settings.rom_patch_crc32);
        if (settings.rom_patch_enabled != 0 && !sha1.empty()) {
            args.insert(args.end(), {"--rom-sha1", sha1});
            if (!crc32.empty()) args.insert(args.end(), {"--rom-crc32", crc32});
        }
        const std::string source = cell_text(settings.rom_patch_source, sizeof settings.rom_patch_source);
        korvane_seam::write_single_line(paths.rom_cfg, source.empty() ? rom : source);
    }
    const std::string bios = cell_text(settings.bios_path, sizeof settings.bios_path);
    if (!bios.empty()) {
        args.insert(args.end(), {"--bios", bios});
        korvane_seam::write_single_line(paths.bios_cfg, bios);
    } else {
        // The bundled BIOS: bios.cfg then remembers no file of the user's.
        append_bundled_bios(args, paths);
        if (!korvane_seam::read_single_line(paths.bios_cfg).empty()) {
            korvane::platform::write_file_atomic(paths.bios_cfg, "", 0, nullptr);
        }
    }
}

int run_launcher(std::vector<std::string>& args, const korvane::RunOptions& options, PrebootPaths& paths,
                 const RecompLauncherCModProvider* provider, SeamConfig& config, SeamSolar& solar) {
    korvane_seam::preboot_launcher_paths(paths, options);
    // Large records (the settings block alone is tens of KiB): not on the stack.
    auto records = std::make_unique<LauncherRecords>();
    korvane_seam::launcher_records_fill_settings(records->settings, config, solar, options, paths.bios);
    if (options.rom_patches) {
        std::string error;
        records->patch_cache = korvane_seam::make_patch_cache_folder(paths.base, &error);
        if (records->patch_cache.empty()) {
            korvane::platform::log_line(korvane::platform::LogCategory::kLauncher, korvane::platform::LogLevel::kError,
                                        "patch cache unavailable: %s\n", error.c_str());
        }
    }
    korvane_seam::launcher_records_fill_config(*records, options, paths, provider);

    std::string override_path, error;
    {
        std::vector<char*> pointers = argument_pointers(args);
        if (!korvane::resolve_native_save_override(static_cast<int>(args.size()), pointers.data(), options,
                                                   &override_path, &error)) {
            korvane::platform::log_line(korvane::platform::LogCategory::kLauncher, korvane::platform::LogLevel::kError,
                                        "invalid save configuration: %s\n", error.c_str());
            return kPrebootRefused;
        }
    }
    korvane_seam::launcher_records_set_save_path(*records, options, paths, provider, override_path);

    const std::string title = korvane_seam::launcher_window_title(records->config);
    std::string base = paths.base;  // handed on in the argument the launcher does not read
    char rom[kRomBufferSize] = {};
    // The session's window and controllers go on with the SDL the launcher
    // started: the display is connected to once, and the GL driver loaded once.
    recomp_launcher_set_preserve_sdl(1);
    const int result = recomp_launcher_run_window(title.c_str(), &records->settings, &records->config, base.data(),
                                                  paths.rom.c_str(), rom, sizeof rom);
    if (result != RECOMP_LAUNCHER_PLAY && result != RECOMP_LAUNCHER_CLOSED) return kPrebootRun;

    korvane_seam::launcher_records_read_back(records->settings, options, config, solar);
    korvane_seam::seam_config_save(paths.config_ini, config);
    if (options.solar_cartridge) korvane_seam::seam_solar_save(paths.config_ini, solar);
    if (result == RECOMP_LAUNCHER_CLOSED) return kPrebootExit;

    append_choices(args, records->settings, cell_text(rom, sizeof rom), paths);
    korvane_seam::seam_append_setting_args(args, config, options);
    return kPrebootRun;
}

}  // namespace

int korvane_launcher_preboot(std::vector<std::string>& args, const korvane::RunOptions& options) {
    const int mode = take_launcher_switches(args);
    recomp_launcher_set_game_version(options.version);
    const bool direct_start = asks_direct_start(args);
    const bool environment_skip = environment_skips();
    // A netplay host that starts the game itself skips the launcher whatever
    // the command line asks, and adds nothing to it.
    if (options.netplay_session && options.netplay_session->direct_start != 0) return kPrebootRun;
    // Any other session started without the launcher reads the same settings
    // as one the launcher starts: config.ini's profile, the command line on top.
    PrebootPaths paths = korvane_seam::preboot_paths(args, options);
    if (mode != RECOMP_LAUNCHER_CLI_SHOW && direct_start) {
        if (!asks_help(args)) {
            korvane_seam::seam_append_setting_args(args, load_profile(paths, options, /*log=*/false), options);
        }
        return kPrebootRun;
    }

    // The launcher, its mods and the session all expect the one ROM digest.
    const std::string rom_digest = expected_rom_digest(args, options);
    korvane::RunOptions expected = options;
    expected.expected_rom_sha1 = rom_digest.empty() ? nullptr : rom_digest.c_str();
    const RecompLauncherCModProvider* provider = open_mods(paths, expected);
    SeamConfig config = load_profile(paths, options);
    SeamSolar solar;
    if (options.solar_cartridge) korvane_seam::seam_solar_load(paths.config_ini, solar);

    bool skip = recomp_launcher_cli_should_skip(mode, config.skip_launcher) != 0 ||
                (mode != RECOMP_LAUNCHER_CLI_SHOW && environment_skip);
    // A ROM patch must be prepared by the launcher before the game can start.
    if (skip && options.rom_patches && config.rom_patch_enabled != 0) skip = false;
    // The stored "skip launcher" of a game that names no ROM digest would
    // start a session that cannot go on: the launcher opens and shows why. An
    // explicit skip goes on to the session, which says it on screen itself.
    const bool asked_to_skip = mode == RECOMP_LAUNCHER_CLI_SKIP || environment_skip;
    if (skip && !asked_to_skip && rom_digest.empty()) {
        korvane::platform::log_line(korvane::platform::LogCategory::kLauncher, korvane::platform::LogLevel::kError,
                                    "not skipping the launcher: no expected ROM SHA-1 is named\n");
        skip = false;
    }
    if (skip) {
        korvane_seam::preboot_launcher_paths(paths, options);
        if (paths.bios.empty()) append_bundled_bios(args, paths);
        korvane_seam::seam_append_setting_args(args, config, options);
        return kPrebootRun;
    }
    return run_launcher(args, expected, paths, provider, config, solar);
}

int game_launcher_preboot(std::vector<std::string>& args, const korvane::RunOptions& options) {
    return korvane_launcher_preboot(args, options);
}
