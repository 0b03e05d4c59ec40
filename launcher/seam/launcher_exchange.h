// The records the pre-boot hands the launcher: the game's description
// (RecompLauncherCConfig) from the launch record and the seam's paths, the
// settings block (RecompLauncherCSettings) from the [Launcher] profile and
// the [Solar] settings, and the way back from the block the launcher returns
// to the profile and solar settings that are then saved.
#pragma once

#include <string>

#include "launcher/core/launcher_ng_capi.h"
#include "launcher/seam/game_config_paths.h"
#include "launcher/seam/retail_bios_verify.h"
#include "src/platform/types.h"

namespace korvane {
struct RunOptions;
}  // namespace korvane

namespace korvane_seam {

struct PrebootPaths;
struct SeamConfig;
struct SeamSolar;

// The assist tools the launcher lists, with their default keyboard and
// controller bindings, and the note shown above them.
extern const char* const kAssistBindings[4];
extern const i32 kAssistDefaultKeys[16];
extern const i32 kAssistDefaultPads[16];
extern const char* const kAssistNote;

// The GBA profile's constants in a zeroed config: the system name, the theme
// "gba", the media noun, one player and the screen-kind, BIOS, integer-scale
// and scanline switches.
void launcher_profile_apply(RecompLauncherCConfig* config);

// The launcher's records of one pre-boot with everything the config points
// to that is not the launch record's own; the config points into the record,
// so it stays where it was made.
struct LauncherRecords {
    RecompLauncherCConfig config{};
    RecompLauncherCSettings settings{};
    const char* rom_sha1_list[1] = {};
    std::string patch_cache;  // the ROM patch cache folder; empty when there is none
    std::string save_path;    // the battery save shown; empty when none
    std::string mods_dir;     // the mod store beside the program; empty without mods
    BundledBios bundled_bios; // the open BIOS beside the program, the BIOS check's user data
    SavePathContext save_context;

    LauncherRecords() = default;
    LauncherRecords(const LauncherRecords&) = delete;
    LauncherRecords& operator=(const LauncherRecords&) = delete;
};

// Zeroes `records.config` and describes the game: its names and theme, the
// desktop entry, the accepted SHA-1, what the launcher offers, the seam's
// files, the assist tables, the BIOS check (the empty choice is the bundled
// BIOS), the note for a ROM no digest is named for, the ROM patch block (offered only
// with a patch cache folder) and the mod provider (null: no MODS page).
void launcher_records_fill_config(LauncherRecords& records, const korvane::RunOptions& options,
                                  const PrebootPaths& paths, const RecompLauncherCModProvider* provider);

// The battery save once the imposed one (`override_path`, empty for none)
// is known: shown as the override or beside the remembered ROM, and asked of
// the save-path callback when the game has compiled programs and mods are on.
void launcher_records_set_save_path(LauncherRecords& records, const korvane::RunOptions& options,
                                    const PrebootPaths& paths, const RecompLauncherCModProvider* provider,
                                    const std::string& override_path);

// Zeroes `settings` and fills it from the profile, the solar settings (only
// for a solar-sensor cartridge) and the remembered BIOS path. Unbound assist
// keys and pads (0) reach the launcher as -1.
void launcher_records_fill_settings(RecompLauncherCSettings& settings, const SeamConfig& config,
                                    const SeamSolar& solar, const korvane::RunOptions& options,
                                    const std::string& bios);

// The returned block into the profile (and the solar settings, for a
// solar-sensor cartridge), each value brought back into its range.
void launcher_records_read_back(const RecompLauncherCSettings& settings, const korvane::RunOptions& options,
                                SeamConfig& config, SeamSolar& solar);

// The launcher window's title: the config's title, " — Launcher".
std::string launcher_window_title(const RecompLauncherCConfig& config);

}  // namespace korvane_seam
