// The records the pre-boot hands the launcher and what it reads back: the
// game's description from the launch record, the settings block from the
// profile, and the returned block brought back into the profile's ranges.
#include "launcher/seam/launcher_exchange.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "game/sunvault_launch_record.h"
#include "src/runtime/mods/text_cells.h"
#include "launcher/core/launcher_profile.h"
#include "launcher/seam/preboot_paths.h"
#include "launcher/seam/retail_bios_verify.h"
#include "launcher/seam/solar_settings.h"
#include "src/runtime/mods/run_options.h"
#include "src/runtime/mods/mod_native_program.h"

namespace {

using korvane_seam::LauncherRecords;
using korvane_seam::SeamConfig;
using korvane_seam::SeamSolar;

korvane_seam::PrebootPaths exchange_paths() {
    korvane_seam::PrebootPaths paths;
    paths.base = "/opt/sv";
    paths.config_ini = "/opt/sv/config.ini";
    paths.keybinds_ini = "/opt/sv/keybinds.ini";
    paths.rom = "/games/vault.gba";
    return paths;
}

TEST(LauncherExchange, ThisProgramsRecordDescribesTheGame) {
    korvane::RunOptions options{};
    sunvault_fill_launch_record(options);
    options.offer_sharp_filter = true;  // as the program entry sets them
    options.offer_affine_filter = true;
    const korvane_seam::PrebootPaths paths = exchange_paths();
    LauncherRecords records;
    korvane_seam::launcher_records_fill_config(records, options, paths, nullptr);
    const RecompLauncherCConfig& c = records.config;

    EXPECT_STREQ(c.system_name, "GAME BOY ADVANCE");
    EXPECT_STREQ(c.title, "Brindle and the Sunken Vault");
    EXPECT_STREQ(c.subtitle, "USA");
    EXPECT_EQ(c.theme, options.launcher_theme);
    EXPECT_EQ(std::string(c.theme).rfind("gba;background=#201010;", 0), 0u);
    EXPECT_EQ(c.max_players, 1);
    EXPECT_EQ(c.screen_kind_offered + c.bios_required + c.integer_scale_offered + c.scanlines_offered, 4);
    EXPECT_STREQ(c.config_path, "/opt/sv/config.ini");
    EXPECT_STREQ(c.keybinds_path, "/opt/sv/keybinds.ini");
    EXPECT_STREQ(c.app_id, "sunvault");
    EXPECT_STREQ(c.app_name, "Sunvault");
    EXPECT_EQ(c.icon_png_path, nullptr);  // no icon file there
    EXPECT_EQ(c.install_dir, nullptr);
    // The expected digest is the one the launcher accepts (empty in a build
    // that names none).
    EXPECT_EQ(c.rom_sha1_count, options.expected_rom_sha1[0] != '\0' ? 1u : 0u);

    // The assist tools with their default bindings and note.
    EXPECT_EQ(c.assist_offered, 1);
    EXPECT_EQ(c.assist_count, 2);
    EXPECT_STREQ(c.assist_bindings[0], "Rewind");
    EXPECT_STREQ(c.assist_bindings[1], "Fast-forward");
    EXPECT_EQ(c.assist_bindings[2], nullptr);
    EXPECT_EQ(c.assist_default_keys[0], 30);
    EXPECT_EQ(c.assist_default_keys[1], 31);
    EXPECT_EQ(c.assist_default_pads[0], 109);
    EXPECT_EQ(c.assist_default_pads[1], 111);
    EXPECT_EQ(c.assist_default_pads[15], 0);
    EXPECT_EQ(std::string(c.assist_note).rfind("Rewind returns to a recent point", 0), 0u);
    EXPECT_EQ(c.fast_forward_min, 2);
    EXPECT_EQ(c.fast_forward_max, 10);

    EXPECT_EQ(c.bios_verify_fn, &korvane_seam::verify_retail_gba_bios);
    // The launcher asks the check that knows the bundled BIOS beside the program.
    EXPECT_EQ(c.bios_verify_ex_fn, &korvane_seam::verify_build_gba_bios);
    ASSERT_EQ(c.bios_verify_user, &records.bundled_bios);
    EXPECT_EQ(records.bundled_bios.path, "/opt/sv/stand_in_bios.bin");
    // Without an expected digest the card says how to name one.
    if (options.expected_rom_sha1[0] == '\0') {
        ASSERT_NE(c.rom_unverifiable_note, nullptr);
        EXPECT_NE(std::string(c.rom_unverifiable_note).find("[rom] section with the line sha1 = "), std::string::npos);
    } else {
        EXPECT_EQ(c.rom_unverifiable_note, nullptr);
    }
    EXPECT_EQ(c.sharp_filter_offered, 1);
    EXPECT_EQ(c.affine_filter_offered, 1);
    EXPECT_EQ(c.widescreen_offered + c.adaptive_view_offered + c.solar_offered + c.gyro_offered, 0);
    EXPECT_EQ(c.rom_patch_offered, 0);
    EXPECT_EQ(c.mod_provider, nullptr);
    EXPECT_EQ(c.netplay, nullptr);
    EXPECT_EQ(c.defaults, nullptr);

    EXPECT_EQ(korvane_seam::launcher_window_title(c), "Brindle and the Sunken Vault \xE2\x80\x94 Launcher");
}

TEST(LauncherExchange, OffersFollowTheLaunchRecord) {
    static const char* const kLabels[] = {"4:3", "16:9"};
    static const u16 kWidths[] = {240, 320};
    const struct {
        const char* name;
        void (*set)(korvane::RunOptions&, LauncherRecords&);
        void (*check)(const RecompLauncherCConfig&);
    } cases[] = {
        {"no title",
         [](korvane::RunOptions&, LauncherRecords&) {},
         [](const RecompLauncherCConfig& c) {
             EXPECT_STREQ(c.title, "GBA cartridge");
             EXPECT_EQ(korvane_seam::launcher_window_title(c), "GBA cartridge \xE2\x80\x94 Launcher");
             EXPECT_STREQ(c.theme, "gba");
             EXPECT_EQ(c.rom_sha1_count, 0u);
             EXPECT_EQ(c.app_id, nullptr);
             EXPECT_EQ(c.assist_offered + c.assist_count, 0);
             EXPECT_NE(c.assist_bindings, nullptr);  // the tables go along all the same
         }},
        {"patches offered without a cache folder",
         [](korvane::RunOptions& o, LauncherRecords&) { o.rom_patches = true; },
         [](const RecompLauncherCConfig& c) {
             EXPECT_EQ(c.rom_patch_offered, 0);
             EXPECT_STREQ(c.rom_patch_cache_dir, "");
         }},
        {"patches offered with a cache folder",
         [](korvane::RunOptions& o, LauncherRecords& r) {
             o.rom_patches = true;
             o.rom_patch_expected_sha1 = "ab";
             r.patch_cache = "/opt/sv/mods/rom-patches";
         },
         [](const RecompLauncherCConfig& c) {
             EXPECT_EQ(c.rom_patch_offered, 1);
             EXPECT_STREQ(c.rom_patch_cache_dir, "/opt/sv/mods/rom-patches");
             EXPECT_STREQ(c.rom_patch_expected_sha1, "ab");
         }},
        {"the launcher's own digest wins",
         [](korvane::RunOptions& o, LauncherRecords&) {
             o.expected_rom_sha1 = "1111111111111111111111111111111111111111";
             o.launcher_rom_sha1 = "2222222222222222222222222222222222222222";
         },
         [](const RecompLauncherCConfig& c) {
             ASSERT_EQ(c.rom_sha1_count, 1u);
             EXPECT_STREQ(c.rom_sha1_list[0], "2222222222222222222222222222222222222222");
         }},
        {"a widened view wider than the screen",
         [](korvane::RunOptions& o, LauncherRecords&) {
             o.offer_fixed_wide_view = true;
             o.wide_view_width = 320;
         },
         [](const RecompLauncherCConfig& c) {
             EXPECT_EQ(c.widescreen_offered, 1);
             EXPECT_EQ(c.aspect_labels_offered, 0);
         }},
        {"view-width choices take the widescreen switch's place",
         [](korvane::RunOptions& o, LauncherRecords&) {
             o.offer_fixed_wide_view = true;
             o.wide_view_width = 320;
             o.view_choice_labels = kLabels;
             o.view_choice_widths = kWidths;
             o.view_choice_count = 2;
         },
         [](const RecompLauncherCConfig& c) {
             EXPECT_EQ(c.widescreen_offered, 0);
             EXPECT_EQ(c.aspect_labels_offered, 1);
             EXPECT_EQ(c.aspect_label_count, 2);
             EXPECT_EQ(c.aspect_labels, kLabels);
         }},
        {"the adaptive view needs a resizable view wider than the screen",
         [](korvane::RunOptions& o, LauncherRecords&) {
             o.offer_resize_view = true;
             o.resize_view_capable = true;
             o.resize_view_max_width = 240;
         },
         [](const RecompLauncherCConfig& c) { EXPECT_EQ(c.adaptive_view_offered, 0); }},
        {"an adaptive view",
         [](korvane::RunOptions& o, LauncherRecords&) {
             o.offer_resize_view = true;
             o.resize_view_capable = true;
             o.resize_view_max_width = 400;
             o.solar_cartridge = true;
         },
         [](const RecompLauncherCConfig& c) {
             EXPECT_EQ(c.adaptive_view_offered, 1);
             EXPECT_EQ(c.solar_offered, 1);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        korvane::RunOptions options{};
        LauncherRecords records;
        std::memset(&records.config, 0xA5, sizeof records.config);  // whatever was there is zeroed first
        c.set(options, records);
        korvane_seam::launcher_records_fill_config(records, options, exchange_paths(), nullptr);
        c.check(records.config);
        EXPECT_EQ(records.config.save_path_fn, nullptr);
        EXPECT_EQ(records.config.memcard_service, nullptr);
    }
}

int exchange_feature_count(void*) { return 0; }

TEST(LauncherExchange, SavePathShownAndAskedOfTheCallback) {
    static const korvane::ModNativeProgramProfile kProgram{};
    RecompLauncherCModProvider provider{};
    provider.feature_count = exchange_feature_count;
    const struct {
        const char* name;
        const char* override_path;
        bool programs;
        const RecompLauncherCModProvider* provider;
        const char* shown;
        bool callback;
    } cases[] = {
        {"beside the remembered image", "", false, nullptr, "/games/vault.sav", false},
        {"the imposed save", "saves/sunvault_us.sav", false, &provider, "saves/sunvault_us.sav", false},
        {"compiled programs without mods", "", true, nullptr, "/games/vault.sav", false},
        {"compiled programs with mods", "x.sav", true, &provider, "x.sav", true},
    };
    for (const auto& c : cases) {
        korvane::RunOptions options{};
        if (c.programs) {
            options.native_programs = &kProgram;
            options.native_program_count = 1;
        }
        LauncherRecords records;
        const korvane_seam::PrebootPaths paths = exchange_paths();
        korvane_seam::launcher_records_fill_config(records, options, paths, c.provider);
        korvane_seam::launcher_records_set_save_path(records, options, paths, c.provider, c.override_path);
        EXPECT_STREQ(records.config.save_path, c.shown) << c.name;
        EXPECT_EQ(records.config.save_path_fn != nullptr, c.callback) << c.name;
        if (!c.callback) continue;
        EXPECT_STREQ(records.config.save_path_fn(records.config.save_path_user, "/games/vault.gba"), "x.sav");
    }

    korvane::RunOptions options{};
    LauncherRecords records;
    korvane_seam::PrebootPaths paths = exchange_paths();
    paths.rom.clear();
    korvane_seam::launcher_records_set_save_path(records, options, paths, nullptr, "");
    EXPECT_EQ(records.config.save_path, nullptr);
}

TEST(LauncherExchange, SettingsFromTheProfile) {
    SeamConfig config;
    config.scale = 5;
    config.fullscreen = 2;
    config.sharp_filter = 7;
    config.affine_filter = 0;
    config.assist_rewind_key = 0;  // unbound
    config.assist_fast_pad = 0;
    config.player_guid = std::string(60, 'g');
    config.rom_patch_path = std::string(600, 'p');
    SeamSolar solar;
    solar.zip = "90210-12345678901234";
    solar.country = "usa-and-more";
    solar.source = 1;
    solar.manual_step = 4;
    solar.full_sun = 800;
    const std::string bios(700, 'b');

    korvane::RunOptions options{};
    RecompLauncherCSettings s;
    std::memset(&s, 0x5A, sizeof s);
    korvane_seam::launcher_records_fill_settings(s, config, solar, options, bios);
    EXPECT_EQ(s.output_method, 2);
    EXPECT_EQ(s.enable_audio, 1);
    EXPECT_EQ(s.scale, 5);
    EXPECT_EQ(s.fullscreen, 2);
    EXPECT_EQ(s.sharp_filter, 1);
    EXPECT_EQ(s.affine_filter, 0);
    EXPECT_EQ(s.assist_keys[0], -1);
    EXPECT_EQ(s.assist_keys[1], 31);
    EXPECT_EQ(s.assist_pads[0], 109);
    EXPECT_EQ(s.assist_pads[1], -1);
    EXPECT_EQ(s.assist_keys[2], 0);
    EXPECT_EQ(s.player_source[0], 1);
    EXPECT_EQ(std::strlen(s.player_guid[0]), 39u);
    EXPECT_EQ(std::strlen(s.rom_patch_path), 511u);
    EXPECT_EQ(std::strlen(s.bios_path), 511u);
    EXPECT_EQ(s.netplay_launch.ready, 0);
    // No solar sensor: the solar cells stay zero.
    EXPECT_EQ(s.solar_zip[0], '\0');
    EXPECT_EQ(s.solar_country[0], '\0');
    EXPECT_EQ(s.solar_source + s.solar_manual_step + s.solar_full_sun, 0);

    options.solar_cartridge = true;
    korvane_seam::launcher_records_fill_settings(s, config, solar, options, bios);
    EXPECT_STREQ(s.solar_zip, "90210-123456789");
    EXPECT_STREQ(s.solar_country, "usa-and");
    EXPECT_EQ(s.solar_source, 1);
    EXPECT_EQ(s.solar_manual_step, 4);
    EXPECT_EQ(s.solar_full_sun, 800);
}

TEST(LauncherExchange, ReadBackBringsEachValueIntoItsRange) {
    const struct {
        const char* name;
        void (*set)(RecompLauncherCSettings&);
        void (*check)(const SeamConfig&);
    } cases[] = {
        {"the defaults come back as they went",
         [](RecompLauncherCSettings&) {},
         [](const SeamConfig& c) {
             SeamConfig expected;
             expected.sharp_filter = 0;  // mended before the window, then stored as switches
             expected.affine_filter = 0;
             expected.assist_tools = 1;
             expected.assist_fast_forward_multiplier = 4;
             EXPECT_EQ(c, expected);
         }},
        {"out of range",
         [](RecompLauncherCSettings& s) {
             s.fullscreen = 3;
             s.screen = 5;
             s.audio_freq = 7999;
             s.scanline_strength = 150;
             s.gyro_sensitivity = 9.0f;
             s.assist_fast_forward_multiplier = 11;
             s.player_source[0] = 3;
             s.scale = 0;
         },
         [](const SeamConfig& c) {
             EXPECT_EQ(c.fullscreen, 0);
             EXPECT_EQ(c.screen, 0);
             EXPECT_EQ(c.audio_freq, 48000);
             EXPECT_EQ(c.scanline_strength, 100);
             EXPECT_EQ(c.gyro_sensitivity, 4.0f);
             EXPECT_EQ(c.assist_fast_forward_multiplier, 10);
             EXPECT_EQ(c.player_source, 2);
             EXPECT_EQ(c.scale, 3);  // kept
         }},
        {"below range",
         [](RecompLauncherCSettings& s) {
             s.audio_freq = 96001;
             s.scanline_strength = -4;
             s.gyro_sensitivity = 0.1f;
             s.assist_fast_forward_multiplier = 1;
             s.player_source[0] = -1;
             s.fullscreen = -1;
         },
         [](const SeamConfig& c) {
             EXPECT_EQ(c.audio_freq, 48000);
             EXPECT_EQ(c.scanline_strength, 0);
             EXPECT_EQ(c.gyro_sensitivity, 0.25f);
             EXPECT_EQ(c.assist_fast_forward_multiplier, 2);
             EXPECT_EQ(c.player_source, 0);
             EXPECT_EQ(c.fullscreen, 0);
         }},
        {"edges of the ranges and the volume as it stands",
         [](RecompLauncherCSettings& s) {
             s.fullscreen = 2;
             s.screen = 4;
             s.audio_freq = 8000;
             s.volume = 150;
             s.scale = 6;
             s.linear_filter = 9;
             s.rom_patch_enabled = -1;
         },
         [](const SeamConfig& c) {
             EXPECT_EQ(c.fullscreen, 2);
             EXPECT_EQ(c.screen, 4);
             EXPECT_EQ(c.audio_freq, 8000);
             EXPECT_EQ(c.volume, 150);
             EXPECT_EQ(c.scale, 6);
             EXPECT_EQ(c.linear_filter, 1);
             EXPECT_EQ(c.rom_patch_enabled, 1);
         }},
        {"a volume below zero passes too", [](RecompLauncherCSettings& s) { s.volume = -5; },
         [](const SeamConfig& c) { EXPECT_EQ(c.volume, -5); }},
        {"unbound assist keys and pads come back as 0",
         [](RecompLauncherCSettings& s) {
             s.assist_keys[0] = -1;
             s.assist_keys[1] = -7;
             s.assist_pads[0] = 42;
             s.assist_pads[1] = -1;
         },
         [](const SeamConfig& c) {
             EXPECT_EQ(c.assist_rewind_key, 0);
             EXPECT_EQ(c.assist_fast_key, 0);
             EXPECT_EQ(c.assist_rewind_pad, 42);
             EXPECT_EQ(c.assist_fast_pad, 0);
         }},
        {"without view-width choices the index is 0", [](RecompLauncherCSettings& s) { s.aspect_index = 2; },
         [](const SeamConfig& c) { EXPECT_EQ(c.aspect_index, 0); }},
        {"texts", [](RecompLauncherCSettings& s) {
             safe_copy(s.player_guid[0], sizeof s.player_guid[0], "0300c7a1");
             std::memset(s.rom_patch_path, 'q', sizeof s.rom_patch_path);  // a cell without its NUL
         },
         [](const SeamConfig& c) {
             EXPECT_EQ(c.player_guid, "0300c7a1");
             EXPECT_EQ(c.rom_patch_path, std::string(512, 'q'));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The profile as the pre-boot loaded and mended it.
        SeamConfig config;
        config.sharp_filter = 0;
        config.affine_filter = 0;
        config.assist_tools = 1;
        config.assist_fast_forward_multiplier = 4;
        korvane::RunOptions options{};
        SeamSolar solar;
        RecompLauncherCSettings s;
        korvane_seam::launcher_records_fill_settings(s, config, solar, options, "");
        c.set(s);
        SeamSolar solar_after;
        solar_after.zip = "untouched";
        korvane_seam::launcher_records_read_back(s, options, config, solar_after);
        c.check(config);
        EXPECT_EQ(solar_after.zip, "untouched");  // no solar sensor
    }
}

TEST(LauncherExchange, ViewChoiceAndSolarReadBack) {
    static const u16 kWidths[] = {240, 320, 400};
    korvane::RunOptions options{};
    options.view_choice_widths = kWidths;
    options.view_choice_count = 3;
    options.solar_cartridge = true;
    const struct {
        i32 index;
        i32 expected;
    } choices[] = {{2, 2}, {0, 0}, {3, 0}, {-1, 0}};
    for (const auto& c : choices) {
        RecompLauncherCSettings s{};
        s.aspect_index = c.index;
        SeamConfig config;
        SeamSolar solar;
        korvane_seam::launcher_records_read_back(s, options, config, solar);
        EXPECT_EQ(config.aspect_index, c.expected) << c.index;
        // An empty block: the solar defaults.
        EXPECT_EQ(solar.country, "us");
        EXPECT_EQ(solar.full_sun, 900);
        EXPECT_EQ(solar.source, 0);
    }

    RecompLauncherCSettings s{};
    safe_copy(s.solar_zip, sizeof s.solar_zip, "10115");
    safe_copy(s.solar_country, sizeof s.solar_country, "de");
    s.solar_source = 5;
    s.solar_manual_step = 3;
    s.solar_full_sun = 1000;
    SeamConfig config;
    SeamSolar solar;
    korvane_seam::launcher_records_read_back(s, options, config, solar);
    EXPECT_EQ(solar, (SeamSolar{"10115", "de", 1, 3, 1000}));
}

}  // namespace
