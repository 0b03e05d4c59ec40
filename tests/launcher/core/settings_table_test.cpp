// The settings table end to end, one case per setting of config.ini's
// [Launcher]: changed on the launcher's page (the launcher model, committed
// and saved as the pre-boot does), the file holds it and a session started
// without the launcher gets it as its option; changed in the in-game menu
// (the session's callback over a real window, SDL's dummy drivers), the file
// holds it, the next session's window or options and the launcher's model
// hold it.
#include "launcher/core/settings_table.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/sunvault_launch_record.h"
#include "launcher/core/launcher_model_init.h"
#include "launcher/core/launcher_setting_rules.h"
#include "launcher/core/launcher_media_settings.h"
#include "launcher/seam/game_launcher_preboot.h"
#include "launcher/seam/launcher_exchange.h"
#include "launcher/core/launcher_profile.h"
#include "launcher/seam/preboot_paths.h"
#include "launcher/seam/solar_settings.h"
#include "src/runtime/host/host_window.h"
#include "src/runtime/host/window_settings_file.h"
#include "src/runtime/session/cli_args.h"
#include "src/runtime/mods/run_options.h"
#include "src/runtime/session/runtime_ui_callbacks.h"
#include "tests/src/runtime/host/window_probe.h"
#include "tests/support/test_support.h"

namespace {

using korvane::Args;
using korvane::HostWindow;
using S = RecompLauncherCSettings;

korvane::RunOptions program_record() {
    korvane::RunOptions options{};
    sunvault_fill_launch_record(options);
    options.offer_sharp_filter = true;
    options.offer_affine_filter = true;
    return options;
}

// [Launcher] of the file, key by key (the last line of a key wins).
std::map<std::string, std::string> launcher_section(const std::string& path) {
    std::map<std::string, std::string> keys;
    korvane::read_launcher_settings(path, [&](std::string_view k, std::string_view v) { keys[std::string(k)] = v; });
    return keys;
}

// The launcher's records as the pre-boot fills them from the file, and the
// model the launcher builds over them.
struct Launcher {
    korvane_seam::LauncherRecords records;
    std::unique_ptr<LauncherModel> model = std::make_unique<LauncherModel>();
    korvane_seam::SeamConfig config;
    korvane_seam::SeamSolar solar;

    Launcher(const std::string& folder, const korvane::RunOptions& options) {
        korvane_seam::PrebootPaths paths = korvane_seam::preboot_paths({folder + "/Sunvault"}, options);
        korvane_seam::seam_config_load(paths.config_ini, config);
        // The pre-boot's defaults for what the file does not store.
        if (config.sharp_filter < 0) config.sharp_filter = 0;
        if (config.affine_filter < 0) config.affine_filter = 0;
        korvane_seam::launcher_records_fill_settings(records.settings, config, solar, options, "");
        korvane_seam::launcher_records_fill_config(records, options, paths, nullptr);
        launcher_model_init(model.get(), &records.settings, &records.config, nullptr);
    }

    // Commits the model and saves the profile, as PLAY and closing do.
    void save(const std::string& path, const korvane::RunOptions& options) {
        S out{};
        launcher_model_commit(model.get(), &out);
        korvane_seam::launcher_records_read_back(out, options, config, solar);
        ASSERT_TRUE(korvane_seam::seam_config_save(path, config));
    }
};

// The options of a session started without the launcher in `folder`: the
// pre-boot's argument list, read by the session's command-line reader.
Args session_args(const std::string& folder, const korvane::RunOptions& options,
                  const std::vector<std::string>& given = {}) {
    std::vector<std::string> argv = {folder + "/Sunvault", "--no-launcher", "--rom", folder + "/game.gba"};
    argv.insert(argv.end(), given.begin(), given.end());
    EXPECT_EQ(korvane_launcher_preboot(argv, options), kPrebootRun);
    std::vector<const char*> pointers;
    for (const std::string& arg : argv) pointers.push_back(arg.c_str());
    Args args;
    std::string error;
    EXPECT_TRUE(korvane::parse_cli(static_cast<int>(pointers.size()), pointers.data(), &args, &error)) << error;
    return args;
}

// A session's window over the folder's files, and its menu callbacks.
struct Session {
    HostWindow window;
    Args args;
    korvane::RuntimeUiContext context;

    Session(const std::string& folder, const korvane::RunOptions& options) : args(session_args(folder, options)) {
        EXPECT_TRUE(window.open(args.scale, 240, 160, "t", args.screen.c_str(), args.linear_filter, args.sharp_filter,
                                false, false));
        window.load_input_config(folder.c_str(), options.assist_tools_default, options.fast_forward_multiplier_default);
        window.set_fps_readout(korvane::host_launcher_flag(folder.c_str(), nullptr, "fps_readout", false));
        context = korvane::runtime_ui_context(window, nullptr, args, options, folder + "/config.ini");
    }

    int set(const std::string& key, int value) {
        RecompRuntimeUiItem item{};
        item.key = key.c_str();
        return korvane::runtime_ui_set(&context, &item, value);
    }
};

struct Case {
    const char* key;
    // On the launcher's page; null where the launcher does not show it.
    std::function<void(LauncherModel*)> launcher_change;
    std::string launcher_written;
    std::function<bool(const Args&)> session_has;
    // In the menu; no item where the menu does not show it.
    const char* menu_value_item;
    int menu_value;
    std::string menu_written;
    std::function<bool(const Session&)> next_session_has;
    std::function<bool(const S&)> launcher_shows;  // null: the launcher does not show it
};

const Case kCases[] = {
    {"scale", [](LauncherModel* m) { launcher_model_set_scale(m, 5); }, "5", [](const Args& a) { return a.scale == 5; },
     "display.window_scale", 2, "2", [](const Session& s) { return s.args.scale == 2 && s.window.window_scale() == 2; },
     [](const S& s) { return s.scale == 2; }},
    {"fullscreen", [](LauncherModel* m) { launcher_model_set_fullscreen(m, 1); }, "1",
     [](const Args& a) { return a.fullscreen == 1; }, nullptr, 0, "", nullptr, nullptr},
    {"linear_filter", [](LauncherModel* m) { launcher_model_cycle_scaling_filter(m); }, "1",
     [](const Args& a) { return a.linear_filter && !a.sharp_filter; }, "graphics.linear_filter", 1, "1",
     [](const Session& s) { return s.window.linear_filter(); }, [](const S& s) { return s.linear_filter == 1; }},
    {"integer_scale", [](LauncherModel* m) { launcher_model_toggle_integer_scale(m); }, "1",
     [](const Args& a) { return a.integer_scale; }, "graphics.integer_scale", 1, "1",
     [](const Session& s) { return s.args.integer_scale; }, [](const S& s) { return s.integer_scale == 1; }},
    {"scanlines", [](LauncherModel* m) { launcher_model_toggle_scanlines(m); }, "1",
     [](const Args& a) { return a.scanlines; }, "graphics.scanlines", 1, "1",
     [](const Session& s) { return s.args.scanlines; }, [](const S& s) { return s.scanlines == 1; }},
    {"scanline_strength", [](LauncherModel* m) { launcher_model_set_scanline_strength_pct(m, 80); }, "80",
     [](const Args& a) { return a.scanline_strength == 80; }, "graphics.scanline_strength", 55, "55",
     [](const Session& s) { return s.args.scanline_strength == 55; }, [](const S& s) { return s.scanline_strength == 55; }},
    {"sharp_filter",
     [](LauncherModel* m) {
         launcher_model_cycle_scaling_filter(m);
         launcher_model_cycle_scaling_filter(m);
     },
     "1", [](const Args& a) { return a.sharp_filter && !a.linear_filter; }, "graphics.sharp_filter", 1, "1",
     [](const Session& s) { return s.window.sharp_filter(); }, [](const S& s) { return s.sharp_filter == 1; }},
    {"affine_filter", [](LauncherModel* m) { launcher_model_toggle_affine_filter(m); }, "1",
     [](const Args& a) { return a.affine_filter; }, nullptr, 0, "", nullptr, nullptr},
    {"screen", [](LauncherModel* m) { launcher_model_set_screen_kind(m, 3); }, "backlit",
     [](const Args& a) { return a.screen == "backlit"; }, "graphics.color_correction", 4, "classic",
     [](const Session& s) { return s.window.screen_kind() == 4; }, [](const S& s) { return s.screen == 4; }},
    {"volume", [](LauncherModel* m) { launcher_model_volume_delta(m, -10); }, "90",
     [](const Args& a) { return a.volume == 90; }, "audio.volume", 40, "40",
     [](const Session& s) { return s.args.volume == 40; }, [](const S& s) { return s.volume == 40; }},
    {"audio_freq", [](LauncherModel* m) { launcher_model_cycle_freq(m); }, "32040",
     [](const Args& a) { return a.audio_freq == 32040; }, nullptr, 0, "", nullptr, nullptr},
    {"assist_tools", [](LauncherModel* m) { m->settings.assist_tools = 0; }, "0", nullptr, "assist.enabled", 0, "0",
     [](const Session& s) { return !s.window.assist_tools_enabled(); }, [](const S& s) { return s.assist_tools == 0; }},
    {"assist_fast_forward_multiplier", [](LauncherModel* m) { m->settings.assist_fast_forward_multiplier = 6; }, "6",
     nullptr, "assist.fast_forward_speed", 9, "9", [](const Session& s) { return s.window.fast_forward_multiplier() == 9; },
     [](const S& s) { return s.assist_fast_forward_multiplier == 9; }},
    {"lcd_grid", nullptr, "", nullptr, "graphics.lcd_grid", 1, "1", [](const Session& s) { return s.window.lcd_grid(); },
     nullptr},
    {"lcd_grid_strength", nullptr, "", nullptr, "graphics.lcd_grid_strength", 65, "65",
     [](const Session& s) { return s.window.lcd_grid_strength() == 65; }, nullptr},
    {"lcd_ghosting", nullptr, "", nullptr, "graphics.lcd_ghosting", 1, "1",
     [](const Session& s) { return s.window.lcd_ghosting(); }, nullptr},
    {"ambient_bars", nullptr, "", nullptr, "graphics.side_bars", 1, "1",
     [](const Session& s) { return s.window.ambient_bars(); }, nullptr},
    {"pause_unfocused", nullptr, "", nullptr, "system.pause_unfocused", 0, "0",
     [](const Session& s) { return !s.window.pause_unfocused(); }, nullptr},
    {"fast_boot", nullptr, "", nullptr, "system.fast_boot", 0, "0", [](const Session& s) { return !s.window.fast_boot(); },
     nullptr},
    {"fps_readout", nullptr, "", nullptr, "display.fps_readout", 1, "1",
     [](const Session& s) { return s.window.fps_readout(); }, nullptr},
};

const Case* case_of(std::string_view key) {
    for (const Case& c : kCases) {
        if (key == c.key) return &c;
    }
    return nullptr;
}

TEST(SettingsTable, EverySettingTravelsFromThePageAndFromTheMenu) {
    kvtest::use_dummy_sdl_drivers();
    const korvane::RunOptions options = program_record();
    // Every row the launcher or the menu shows, with an option or a menu
    // item, has its case: a setting added to the table is tested here. (The
    // gyro, view and fullscreen items the game or the window do not offer
    // here are covered by the menu's and the options' own tests.)
    for (const korvane_seam::SettingRow& row : korvane_seam::settings_table()) {
        if (row.section != "Launcher") continue;
        const bool travels = (!row.option.empty() || !row.menu_item.empty()) && row.key != "gyro_sensitivity" &&
                             row.key != "widescreen" && row.key != "aspect_index" && row.key != "adaptive_view" &&
                             row.key != "rom_patch_enabled";
        if (travels) {
            EXPECT_NE(case_of(row.key), nullptr) << row.key << " has no case";
        }
    }

    for (const Case& c : kCases) {
        SCOPED_TRACE(c.key);
        const korvane_seam::SettingRow* row = korvane_seam::find_setting("Launcher", c.key);
        ASSERT_NE(row, nullptr);

        if (c.launcher_change) {
            kvtest::TempDir dir;
            const std::string config = dir.file("config.ini");
            Launcher launcher(dir.path(), options);
            c.launcher_change(launcher.model.get());
            launcher.save(config, options);
            EXPECT_EQ(launcher_section(config)[c.key], c.launcher_written);
            if (c.session_has) {
                EXPECT_TRUE(c.session_has(session_args(dir.path(), options)));
            }
        }

        if (c.menu_value_item != nullptr) {
            kvtest::TempDir dir;
            const std::string config = dir.file("config.ini");
            {
                Session session(dir.path(), options);
                EXPECT_EQ(session.set(c.menu_value_item, c.menu_value), 1);
            }
            EXPECT_EQ(launcher_section(config)[c.key], c.menu_written);
            Session next(dir.path(), options);
            EXPECT_TRUE(c.next_session_has(next));
            if (c.launcher_shows) {
                Launcher launcher(dir.path(), options);
                EXPECT_TRUE(c.launcher_shows(launcher.model->settings));
            }
        }
    }
}

// The launcher's controls keep a setting inside the range a load of the file
// brings it into, so what the launcher shows after a save and a restart is
// what it set, and the session starts with it. The window scale is the one
// setting whose ranges differ: the launcher offers 1..6, the file, the
// window and the menu 1..8.
TEST(SettingsTable, WhatTheLauncherSetsTheFileLoadsBackUnchanged) {
    const korvane::RunOptions options = program_record();
    for (const korvane_seam::SettingRow& row : korvane_seam::profile_settings()) {
        if (row.form == korvane_seam::SettingForm::kText || row.form == korvane_seam::SettingForm::kNumber) continue;
        const korvane_seam::LauncherRange range = korvane_seam::launcher_range(row.key);
        if (row.range == korvane_seam::SettingRange::kAsRead && row.launcher.low == row.launcher.high) continue;
        SCOPED_TRACE(row.key);
        for (const i32 value : {range.low, range.high, range.otherwise}) {
            EXPECT_EQ(korvane_seam::setting_in_range(row, value), value);
        }
    }
    EXPECT_EQ(korvane_seam::launcher_range("scale").high, 6);
    EXPECT_EQ(korvane_seam::find_setting("Launcher", "scale")->high, 8);

    // Every value out of reach: the setters stop at the table's ends.
    kvtest::TempDir dir;
    const std::string config = dir.file("config.ini");
    struct Far {
        const char* key;
        std::function<void(LauncherModel*)> set;
        std::function<int(const S&)> value;
        int kept;
    };
    const Far kFar[] = {
        {"scale", [](LauncherModel* m) { launcher_model_set_scale(m, 99); }, [](const S& s) { return s.scale; }, 6},
        {"fullscreen", [](LauncherModel* m) { launcher_model_set_fullscreen(m, 9); },
         [](const S& s) { return s.fullscreen; }, 2},
        {"volume", [](LauncherModel* m) { launcher_model_volume_delta(m, 1000); }, [](const S& s) { return s.volume; },
         100},
        {"scanline_strength", [](LauncherModel* m) { launcher_model_set_scanline_strength_pct(m, -5); },
         [](const S& s) { return s.scanline_strength; }, 1},
    };
    Launcher launcher(dir.path(), options);
    for (const Far& far : kFar) far.set(launcher.model.get());
    // The screen models and the audio rates the launcher cycles through are
    // all values of the file.
    const korvane_seam::SettingRow* screen = korvane_seam::find_setting("Launcher", "screen");
    EXPECT_EQ(launcher_model_screen_kind_count(launcher.model.get()), screen->high + 1);
    const korvane_seam::SettingRow* freq = korvane_seam::find_setting("Launcher", "audio_freq");
    for (int i = 0; i < 4; ++i) {
        const int rate = launcher_model_cycle_freq(launcher.model.get());
        EXPECT_EQ(korvane_seam::setting_in_range(*freq, rate), rate) << rate;
    }
    launcher.save(config, options);
    Launcher again(dir.path(), options);
    for (const Far& far : kFar) {
        SCOPED_TRACE(far.key);
        EXPECT_EQ(far.value(launcher.model->settings), far.kept);
        EXPECT_EQ(far.value(again.model->settings), far.kept);
    }
    const Args args = session_args(dir.path(), options);
    EXPECT_EQ(args.scale, 6);
    EXPECT_EQ(args.fullscreen, 2);
    EXPECT_EQ(args.volume, 100);
    EXPECT_EQ(args.scanline_strength, 1);
}

// A settings file or folder that cannot be written: the menu's change still
// applies and says it could not be saved, and the file keeps what it held.
TEST(SettingsTable, AFileThatCannotBeWrittenLosesNothing) {
    kvtest::use_dummy_sdl_drivers();
    const korvane::RunOptions options = program_record();
    kvtest::TempDir dir;
    const std::string config = dir.file("config.ini");
    const std::string before = "; mine\n[Launcher]\nscale = 4\nlcd_grid = 1\n";
    kvtest::write_text(config, before);
    Session session(dir.path(), options);
    // A folder in place of the temporary file: the replace cannot be made,
    // as in a folder without write permission.
    const std::string temporary = config + ".tmp." + std::to_string(getpid());
    std::filesystem::create_directory(temporary);
    EXPECT_EQ(session.set("graphics.linear_filter", 1), 0);
    EXPECT_TRUE(session.window.linear_filter()) << "the change applies";
    EXPECT_EQ(session.set("display.window_scale", 2), 0);
    std::filesystem::remove(temporary);
    EXPECT_EQ(kvtest::read_text(config), before);
    EXPECT_EQ(session.args.scale, 4) << "the file's value reached the session";
}

// The command line goes on top of the file.
TEST(SettingsTable, TheCommandLineWinsOverTheFile) {
    const korvane::RunOptions options = program_record();
    kvtest::TempDir dir;
    kvtest::write_text(dir.file("config.ini"), "[Launcher]\nscale = 5\nvolume = 30\nscanlines = 1\n");
    const Args from_file = session_args(dir.path(), options);
    EXPECT_EQ(from_file.scale, 5);
    EXPECT_EQ(from_file.volume, 30);
    EXPECT_TRUE(from_file.scanlines);
    const Args given = session_args(dir.path(), options, {"--scale", "2", "--volume", "70"});
    EXPECT_EQ(given.scale, 2);
    EXPECT_EQ(given.volume, 70);
    EXPECT_TRUE(given.scanlines) << "what was not given still comes from the file";
}

}  // namespace
