#include "launcher/seam/launcher_exchange.h"

#include <algorithm>
#include <cstring>

#include "src/runtime/mods/text_cells.h"
#include "launcher/core/launcher_profile.h"
#include "launcher/seam/preboot_paths.h"
#include "launcher/seam/retail_bios_verify.h"
#include "launcher/core/settings_table.h"
#include "launcher/seam/solar_settings.h"
#include "src/runtime/session/build_bios.h"
#include "src/runtime/mods/run_options.h"

namespace korvane_seam {

const char* const kAssistBindings[4] = {"Rewind", "Fast-forward", nullptr, nullptr};
const i32 kAssistDefaultKeys[16] = {30, 31};
const i32 kAssistDefaultPads[16] = {109, 111};
const char* const kAssistNote =
    "Rewind returns to a recent point kept in memory. Fast-forward runs without the normal frame limiter. "
    "Their keys and buttons are set on the controller page, under Assist shortcuts.";

namespace {

constexpr unsigned kNativeWidth = 240;

// The game card's reason, and PLAY's, when no expected ROM digest is named.
constexpr const char* kNoRomDigestNote =
    "No expected SHA-1 is named for this game's ROM, so no ROM can be verified or played. Name it in the "
    "game.toml of the folder the game starts in: a [rom] section with the line sha1 = \"<the ROM's 40 hex "
    "digits>\" (or build the game with -DSUNVAULT_ROM_SHA1=<digest>).";

const char* text_or_null(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

i32 flag(i32 value) { return value != 0 ? 1 : 0; }

// The profile's "unbound" (0) is the launcher's -1, and back.
i32 binding_out(i32 code) { return code == 0 ? -1 : code; }
i32 binding_in(i32 code) { return code < 0 ? 0 : code; }

// A text cell of the returned block, read no further than the cell.
template <std::size_t N>
std::string cell_text(const char (&cell)[N]) {
    return std::string(cell, strnlen(cell, N));
}

}  // namespace

void launcher_profile_apply(RecompLauncherCConfig* config) {
    config->system_name = "GAME BOY ADVANCE";
    config->theme = "gba";
    config->media_noun = "ROM";
    config->max_players = 1;
    config->screen_kind_offered = 1;
    config->bios_required = 1;
    config->integer_scale_offered = 1;
    config->scanlines_offered = 1;
}

void launcher_records_fill_config(LauncherRecords& records, const korvane::RunOptions& options,
                                  const PrebootPaths& paths, const RecompLauncherCModProvider* provider) {
    RecompLauncherCConfig& c = records.config;
    std::memset(&c, 0, sizeof c);
    launcher_profile_apply(&c);
    if (is_set(options.launcher_theme)) c.theme = options.launcher_theme;

    if (is_set(options.short_name)) {
        c.app_id = options.short_name;
        c.app_name = options.display_name;
        c.app_description = options.subtitle;
        c.icon_ico_path = text_or_null(paths.icon_ico);
        c.icon_png_path = text_or_null(paths.icon_png);
        c.install_dir = text_or_null(paths.install_dir);
    }

    c.title = options.title != nullptr ? options.title : "GBA cartridge";
    c.subtitle = options.region;

    const char* sha1 = options.launcher_rom_sha1 != nullptr ? options.launcher_rom_sha1 : options.expected_rom_sha1;
    records.rom_sha1_list[0] = nullptr;
    if (is_set(sha1)) {
        records.rom_sha1_list[0] = sha1;
        c.rom_sha1_list = records.rom_sha1_list;
        c.rom_sha1_count = 1;
    } else {
        c.rom_unverifiable_note = kNoRomDigestNote;
    }

    c.widescreen_offered = options.offer_fixed_wide_view && options.wide_view_width > kNativeWidth ? 1 : 0;
    c.solar_offered = options.solar_cartridge ? 1 : 0;
    c.adaptive_view_offered =
        options.offer_resize_view && options.resize_view_capable && options.resize_view_max_width > kNativeWidth ? 1
                                                                                                                 : 0;
    c.config_path = paths.config_ini.c_str();
    c.keybinds_path = paths.keybinds_ini.c_str();

    c.assist_offered = options.assist_tools ? 1 : 0;
    c.assist_count = options.assist_tools ? 2 : 0;
    c.assist_note = kAssistNote;
    c.assist_bindings = kAssistBindings;
    c.assist_default_keys = kAssistDefaultKeys;
    c.assist_default_pads = kAssistDefaultPads;
    c.fast_forward_min = 2;
    c.fast_forward_max = 10;

    c.boxart_path = options.boxart_path;
    c.bios_verify_fn = verify_retail_gba_bios;
    records.bundled_bios.path = korvane::bundled_bios_path(paths.base);
    c.bios_verify_ex_fn = verify_build_gba_bios;
    c.bios_verify_user = &records.bundled_bios;

    c.rom_patch_offered = options.rom_patches && !records.patch_cache.empty() ? 1 : 0;
    c.rom_patch_note = options.rom_patch_note;
    c.rom_patch_expected_sha1 = options.rom_patch_expected_sha1;
    c.rom_patch_cache_dir = records.patch_cache.c_str();

    c.mod_provider = provider;
    records.mods_dir = provider != nullptr ? preboot_mods_dir(paths) : std::string();
    c.mods_dir = text_or_null(records.mods_dir);
    c.gyro_offered = options.offer_gyro_sensitivity ? 1 : 0;
    c.sharp_filter_offered = options.offer_sharp_filter ? 1 : 0;
    c.affine_filter_offered = options.offer_affine_filter ? 1 : 0;

    if (options.offer_fixed_wide_view && options.view_choice_count > 0 && options.view_choice_labels != nullptr) {
        c.aspect_labels = options.view_choice_labels;
        c.aspect_label_count = options.view_choice_count;
        c.aspect_labels_offered = 1;
        c.widescreen_offered = 0;
    }
}

void launcher_records_set_save_path(LauncherRecords& records, const korvane::RunOptions& options,
                                    const PrebootPaths& paths, const RecompLauncherCModProvider* provider,
                                    const std::string& override_path) {
    RecompLauncherCConfig& c = records.config;
    records.save_path = displayed_save_path(override_path, paths.rom);
    c.save_path = text_or_null(records.save_path);
    if (options.native_program_count == 0 || provider == nullptr) return;
    records.save_context = SavePathContext{};
    records.save_context.options = &options;
    records.save_context.provider = provider;
    records.save_context.override_path = override_path;
    c.save_path_fn = native_save_path;
    c.save_path_user = &records.save_context;
}

void launcher_records_fill_settings(RecompLauncherCSettings& s, const SeamConfig& config, const SeamSolar& solar,
                                    const korvane::RunOptions& options, const std::string& bios) {
    std::memset(&s, 0, sizeof s);
    s.output_method = 2;
    s.enable_audio = 1;
    s.scale = config.scale;
    s.fullscreen = config.fullscreen;
    s.linear_filter = config.linear_filter;
    s.widescreen = config.widescreen;
    s.audio_freq = config.audio_freq;
    s.volume = config.volume;
    s.skip_launcher = config.skip_launcher;
    s.screen = config.screen;
    s.aspect_index = config.aspect_index;
    s.integer_scale = config.integer_scale;
    s.adaptive_view = config.adaptive_view;
    s.scanlines = config.scanlines;
    s.scanline_strength = config.scanline_strength;
    s.assist_tools = config.assist_tools;
    s.assist_fast_forward_multiplier = config.assist_fast_forward_multiplier;
    s.rom_patch_enabled = config.rom_patch_enabled;
    s.gyro_sensitivity = config.gyro_sensitivity;
    s.player_source[0] = config.player_source;
    safe_copy(s.player_guid[0], sizeof s.player_guid[0], config.player_guid.c_str());
    s.sharp_filter = flag(config.sharp_filter);
    s.affine_filter = flag(config.affine_filter);
    s.assist_keys[0] = binding_out(config.assist_rewind_key);
    s.assist_keys[1] = binding_out(config.assist_fast_key);
    s.assist_pads[0] = binding_out(config.assist_rewind_pad);
    s.assist_pads[1] = binding_out(config.assist_fast_pad);
    safe_copy(s.rom_patch_path, sizeof s.rom_patch_path, config.rom_patch_path.c_str());
    safe_copy(s.bios_path, sizeof s.bios_path, bios.c_str());
    if (options.solar_cartridge) {
        safe_copy(s.solar_zip, sizeof s.solar_zip, solar.zip.c_str());
        safe_copy(s.solar_country, sizeof s.solar_country, solar.country.c_str());
        s.solar_source = solar.source;
        s.solar_manual_step = solar.manual_step;
        s.solar_full_sun = solar.full_sun;
    }
}

void launcher_records_read_back(const RecompLauncherCSettings& s, const korvane::RunOptions& options,
                                SeamConfig& config, SeamSolar& solar) {
    // Each value as a load of the file would leave it (settings_table.h).
    const auto in_range = launcher_setting_in_range;
    if (s.scale > 0) config.scale = in_range("scale", s.scale);
    config.fullscreen = in_range("fullscreen", s.fullscreen);
    config.linear_filter = flag(s.linear_filter);
    config.integer_scale = flag(s.integer_scale);
    config.scanlines = flag(s.scanlines);
    config.sharp_filter = flag(s.sharp_filter);
    config.affine_filter = flag(s.affine_filter);
    config.skip_launcher = flag(s.skip_launcher);
    config.widescreen = flag(s.widescreen);
    config.adaptive_view = flag(s.adaptive_view);
    config.assist_tools = flag(s.assist_tools);
    config.rom_patch_enabled = flag(s.rom_patch_enabled);
    config.scanline_strength = in_range("scanline_strength", s.scanline_strength);
    config.screen = in_range("screen", s.screen);
    config.volume = s.volume;  // as it stands: the next load brings it into range
    config.audio_freq = in_range("audio_freq", s.audio_freq);
    config.player_source = in_range("player_source", s.player_source[0]);
    config.player_guid = cell_text(s.player_guid[0]);
    const bool choice = options.view_choice_count > 0 && s.aspect_index >= 0 && s.aspect_index < options.view_choice_count;
    config.aspect_index = choice ? s.aspect_index : 0;
    // A NaN is no sensitivity the session accepts: the default instead.
    config.gyro_sensitivity = s.gyro_sensitivity == s.gyro_sensitivity ? std::clamp(s.gyro_sensitivity, 0.25f, 4.0f)
                                                                       : 1.0f;
    config.assist_fast_forward_multiplier = std::clamp(s.assist_fast_forward_multiplier, 2, 10);
    config.assist_rewind_key = binding_in(s.assist_keys[0]);
    config.assist_fast_key = binding_in(s.assist_keys[1]);
    config.assist_rewind_pad = binding_in(s.assist_pads[0]);
    config.assist_fast_pad = binding_in(s.assist_pads[1]);
    config.rom_patch_path = cell_text(s.rom_patch_path);

    if (!options.solar_cartridge) return;
    solar.zip = cell_text(s.solar_zip);
    solar.country = cell_text(s.solar_country);
    if (solar.country.empty()) solar.country = "us";
    solar.source = s.solar_source != 0 ? 1 : 0;
    solar.manual_step = s.solar_manual_step;
    solar.full_sun = s.solar_full_sun > 0 ? s.solar_full_sun : 900;
}

std::string launcher_window_title(const RecompLauncherCConfig& config) {
    return std::string(config.title != nullptr ? config.title : "") + " \xE2\x80\x94 Launcher";
}

}  // namespace korvane_seam
