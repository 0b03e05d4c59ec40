// The settings menu's callbacks over a real window (SDL's dummy drivers, its
// configuration in a scratch folder) and the real menu model: the items the
// session offers, what each key reads and changes, the requests left for the
// frame loop, the enable rules, and what the menu shows when a setting cannot
// be stored.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "game/sunvault_launch_record.h"
#include "machine/audio/external_direct_source.h"
#include "src/runtime/host/host_window.h"
#include "src/runtime/host/runtime_ui.h"
#include "src/runtime/host/runtime_ui_standard.h"
#include "src/runtime/host/window_settings_file.h"
#include "src/runtime/session/runtime_ui_callbacks.h"
#include "tests/src/runtime/host/window_probe.h"
#include "tests/src/runtime/session/session_fixture.h"

namespace {

using namespace korvane;
using Keys = std::map<std::string, std::string>;

// The game's own mixer, standing in for the sound unit's enhanced mix.
class CountingSource : public gba::ExternalDirectSource {
public:
    std::size_t hook_pcs(std::uint32_t*, std::size_t) const override { return 0; }
    void on_hook(std::uint32_t, bool, const gba::MemView&) override {}
    bool render(std::uint32_t, float&, float&) override { return false; }
    void reset() override { ++resets; }
    int resets = 0;
};

// The game's settings hooks: they answer for keys starting with "game.".
struct GameHooks {
    static inline std::vector<std::string> calls;

    static bool get(const char* key, int* value) {
        calls.push_back(std::string("get ") + key);
        *value = 7;
        return std::strncmp(key, "game.", 5) == 0;
    }
    // "game.unwritable" is applied, but its file cannot be written.
    static int set(const char* key, int value) {
        calls.push_back(std::string("set ") + key + " " + std::to_string(value));
        if (std::strcmp(key, "game.unwritable") == 0) return -1;
        return std::strncmp(key, "game.", 5) == 0 ? 1 : 0;
    }
};

bool accept_any_sampler(int, int) { return true; }

RecompRuntimeUiItem item_for(const char* key) { return {key, "S", "L", nullptr, 0, 0, 1, 1, nullptr, 0, nullptr}; }

Keys section_keys(const std::string& path, const char* section) {
    Keys keys;
    read_ini_section(path, section, [&](std::string_view k, std::string_view v) { keys[std::string(k)] = std::string(v); });
    return keys;
}

std::vector<std::string> keys_of(const std::vector<RecompRuntimeUiItem>& items) {
    std::vector<std::string> keys;
    for (const RecompRuntimeUiItem& item : items) keys.emplace_back(item.key);
    return keys;
}

class RuntimeUiCallbacks : public session_test::SessionFixture {
protected:
    void SetUp() override {
        kvtest::use_dummy_sdl_drivers();
        GameHooks::calls.clear();
        sunvault_fill_launch_record(options);
        options.settings_get = GameHooks::get;
        options.settings_set = GameHooks::set;
        open_window(dir.path() + "/cfg");
    }

    void TearDown() override {
        recomp_runtime_ui_destroy(menu);
        window.close();
    }

    // Opens the window with its configuration in `folder` and builds the
    // context over it.
    void open_window(const std::string& folder) {
        window.close();
        config_dir = folder;
        std::filesystem::create_directories(folder, ignored);
        ASSERT_TRUE(window.open(1, 240, 160, "t", nullptr, false, false, false, false));
        window.load_input_config(folder.c_str(), /*assist_tools_default=*/true, /*fast_forward_default=*/4);
        window.set_touch_config_dir(folder.c_str());
        bus->audio.external_source = &source;
        context = runtime_ui_context(window, &bus->audio, args, options, config());
    }

    std::string config() const { return config_dir + "/config.ini"; }

    int get(const char* key) {
        const RecompRuntimeUiItem item = item_for(key);
        int value = -12345;
        EXPECT_EQ(runtime_ui_get(&context, &item, &value), 1) << key;
        return value;
    }
    int set(const char* key, int value) {
        const RecompRuntimeUiItem item = item_for(key);
        return runtime_ui_set(&context, &item, value);
    }
    int action(const char* key) {
        const RecompRuntimeUiItem item = item_for(key);
        return runtime_ui_action(&context, &item);
    }
    int enabled(const char* key) {
        const RecompRuntimeUiItem item = item_for(key);
        return runtime_ui_enabled(&context, &item);
    }

    // Selects the row of `key` in its section of the open menu and steps it
    // once to the right, as the player would; answers the status line.
    std::string step_in_menu(const char* section, const char* key) {
        EXPECT_EQ(recomp_runtime_ui_open_section(menu, section), 1);
        const std::size_t rows = recomp_runtime_ui_view_row_count(menu);
        for (std::size_t i = 0; i < rows; ++i) {
            RecompRuntimeUiRow row{};
            if (recomp_runtime_ui_view_row(menu, i, &row) != 0 && row.item != nullptr &&
                std::strcmp(row.item->key, key) == 0) {
                menu->row = i;
                menu->status_text[0] = '\0';
                recomp_runtime_ui_adjust_current(menu, +1, 0, 0);
                return menu->status_text;
            }
        }
        ADD_FAILURE() << key << " not in " << section;
        return "";
    }

    std::error_code ignored;
    std::string config_dir;
    CountingSource source;
    HostWindow window;
    RuntimeUiContext context;
    RecompRuntimeUi* menu = nullptr;
};

// ---- Items ----

TEST(RuntimeUiItems, RowsAsTheMenuShowsThem) {
    RunOptions options;
    options.internal_resolution_filter = accept_any_sampler;
    options.fast_boot_frames = 1;
    options.offer_gyro_sensitivity = true;
    options.assist_tools = true;
    options.rewind_seconds = 5;
    CountingSource source;
    gba::GbaAudio audio;
    audio.external_source = &source;
    const std::vector<RecompRuntimeUiItem> items = runtime_ui_session_items(options, &audio, 6);

    struct Row {
        const char* key;
        const char* section;
        const char* label;
        int kind, min, max, step;
        const char* hint_start;  // null: no help text
    };
    const Row rows[] = {
        {"graphics.resolution_scale", "Display", "Resolution scale", 2, 1, 128, 1, "Up to 4x is recommended."},
        {"graphics.scanlines", "Graphics", "Scanlines", 0, 0, 1, 1, "Darken half of each scanline"},
        {"graphics.scanline_strength", "Graphics", "Scanline strength", 1, 0, 100, 5, nullptr},
        {"graphics.sharp_filter", "Graphics", "Sharp bilinear", 0, 0, 1, 1, "Crisp pixels with even widths"},
        {"graphics.color_correction", "Graphics", "Colour correction", 2, 0, 4, 1, "GBA games were drawn"},
        {"graphics.lcd_grid", "Graphics", "LCD grid", 0, 0, 1, 1, "Thin dark gaps between pixels"},
        {"graphics.lcd_grid_strength", "Graphics", "LCD grid strength", 1, 0, 100, 5, nullptr},
        {"graphics.lcd_ghosting", "Graphics", "LCD ghosting", 0, 0, 1, 1, "Blend each frame with the last"},
        {"graphics.side_bars", "Graphics", "Side bars", 2, 0, 1, 1, "What fills the space around the picture"},
        {"system.pause_unfocused", "System", "Pause when unfocused", 0, 0, 1, 1, "Pause the game while you are"},
        {"system.fast_boot", "System", "Fast boot", 0, 0, 1, 1, "Skip the start-up logos"},
        {"input.gyro_sensitivity", "Motion", "Gyro sensitivity", 1, 25, 400, 25,
         "Adjust phone or controller motion steering."},
        {"assist.enabled", "Assist Tools", "Assist Tools", 0, 0, 1, 1, "Enable save states, fast-forward, and rewind."},
        {"system.state_slot", "Assist Tools", "State slot", 1, 1, 6, 1, "Slot used by Save state and Load state"},
        {"system.save_state", "Assist Tools", "Save state", 3, 0, 0, 0, "Save the current position to this slot."},
        {"system.load_state", "Assist Tools", "Load state", 3, 0, 0, 0, "Restore the selected state slot."},
        {"assist.fast_forward", "Assist Tools", "Fast-forward", 0, 0, 1, 1, "Run without the normal frame limiter"},
        {"assist.fast_forward_speed", "Assist Tools", "Fast-forward speed", 1, 2, 10, 1, "Target emulation multiplier"},
        {"assist.rewind", "Assist Tools", "Rewind 1 second", 3, 0, 0, 0, "Return to an earlier point"},
        {"audio.enhanced", "Audio", "Enhanced audio", 0, 0, 1, 1, "High-precision mix, without the 8-bit hiss."},
        {"display.fps_readout", "Display", "Show FPS", 0, 0, 1, 1, "Frames shown per second"},
    };
    ASSERT_EQ(items.size(), std::size(rows));
    for (std::size_t i = 0; i < items.size(); ++i) {
        const RecompRuntimeUiItem& item = items[i];
        const Row& row = rows[i];
        SCOPED_TRACE(row.key);
        EXPECT_STREQ(item.key, row.key);
        EXPECT_STREQ(item.section, row.section);
        EXPECT_STREQ(item.label, row.label);
        EXPECT_EQ(item.kind, row.kind);
        EXPECT_EQ(item.min, row.min);
        EXPECT_EQ(item.max, row.max);
        EXPECT_EQ(item.step, row.step);
        if (row.hint_start == nullptr) {
            EXPECT_EQ(item.hint, nullptr);
        } else {
            ASSERT_NE(item.hint, nullptr);
            EXPECT_EQ(std::string(item.hint).rfind(row.hint_start, 0), 0u) << item.hint;
        }
    }

    const RecompRuntimeUiItem& scale = items[0];
    ASSERT_EQ(scale.choice_count, 19u);
    ASSERT_NE(scale.choice_values, nullptr);
    const std::vector<int> values(scale.choice_values, scale.choice_values + 19);
    EXPECT_EQ(values, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 32, 64, 128}));
    EXPECT_STREQ(scale.choices[3], "4x");
    EXPECT_STREQ(scale.choices[4], "5x (experimental)");
    EXPECT_STREQ(scale.choices[18], "128x (experimental)");
    EXPECT_STREQ(items[4].choices[3], "GBA SP (backlit)");
    EXPECT_STREQ(items[8].choices[1], "Blurred");
}

TEST(RuntimeUiItems, OfferedByTheLaunchRecordAndTheSoundUnit) {
    const RecompRuntimeUiItem game_item{"game.language", "Game", "Language", nullptr, 2, 0, 3, 1, nullptr, 0, nullptr};
    CountingSource source;
    gba::GbaAudio with_mix;
    with_mix.external_source = &source;
    const gba::GbaAudio without_mix;
    const std::vector<std::string> always = {"graphics.scanlines",     "graphics.scanline_strength",
                                             "graphics.sharp_filter",  "graphics.color_correction",
                                             "graphics.lcd_grid",      "graphics.lcd_grid_strength",
                                             "graphics.lcd_ghosting",  "graphics.side_bars",
                                             "system.pause_unfocused"};
    auto with = [&](std::vector<std::string> middle, std::vector<std::string> tail) {
        std::vector<std::string> keys = always;
        keys.insert(keys.end(), middle.begin(), middle.end());
        keys.insert(keys.end(), tail.begin(), tail.end());
        return keys;
    };
    struct Case {
        const char* name;
        std::function<void(RunOptions&)> record;
        const gba::GbaAudio* audio;
        std::vector<std::string> keys;
        const char* slot_section;
    };
    const Case cases[] = {
        {"this program's record: no resolution scale, no gyro", sunvault_fill_launch_record, &with_mix,
         with({"system.fast_boot", "assist.enabled", "system.state_slot", "system.save_state", "system.load_state",
               "assist.fast_forward", "assist.fast_forward_speed", "assist.rewind"},
              {"audio.enhanced", "display.fps_readout"}),
         "Assist Tools"},
        {"an empty record without an enhanced mix", [](RunOptions&) {}, &without_mix,
         with({"system.state_slot"}, {"display.fps_readout"}), "System"},
        {"no sound unit at all", [](RunOptions&) {}, nullptr, with({"system.state_slot"}, {"display.fps_readout"}),
         "System"},
        {"save states without rewind, the game's items last",
         [&](RunOptions& r) {
             r.assist_tools = true;
             r.settings_items = &game_item;
             r.settings_item_count = 1;
         },
         &without_mix,
         with({"assist.enabled", "system.state_slot", "system.save_state", "system.load_state", "assist.fast_forward",
               "assist.fast_forward_speed"},
              {"display.fps_readout", "game.language"}),
         "Assist Tools"},
        {"rewind seconds without save states offer nothing", [](RunOptions& r) { r.rewind_seconds = 30; },
         &without_mix, with({"system.state_slot"}, {"display.fps_readout"}), "System"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunOptions options;
        c.record(options);
        const std::vector<RecompRuntimeUiItem> items = runtime_ui_session_items(options, c.audio, 9);
        EXPECT_EQ(keys_of(items), c.keys);
        for (const RecompRuntimeUiItem& item : items) {
            if (std::strcmp(item.key, "system.state_slot") == 0) {
                EXPECT_STREQ(item.section, c.slot_section);
            }
        }
    }
}

TEST(RuntimeUiItems, SlotCountAndStandardItemsFollowTheRecord) {
    struct Case {
        const char* name;
        std::function<void(RunOptions&)> record;
        int slots;
        std::uint32_t view_modes;
        bool state_items;  // the standard save and load items stand in for the session's
    };
    const Case cases[] = {
        {"this program", sunvault_fill_launch_record, 9, 0, false},
        {"zero slots mean nine", [](RunOptions&) {}, 9, 0, true},
        {"at most ten slots", [](RunOptions& r) { r.state_slot_count = 40; }, 10, 0, true},
        {"a wide view offered wider than native",
         [](RunOptions& r) {
             r.offer_fixed_wide_view = true;
             r.fixed_view_max_width = 284;
         },
         9, 2, true},
        {"a wide view no wider than native is no choice",
         [](RunOptions& r) {
             r.offer_fixed_wide_view = true;
             r.fixed_view_max_width = 240;
         },
         9, 0, true},
        {"the resize view needs the capability",
         [](RunOptions& r) {
             r.offer_resize_view = true;
             r.resize_view_max_width = 400;
         },
         9, 0, true},
        {"the resize view offered",
         [](RunOptions& r) {
             r.offer_resize_view = true;
             r.resize_view_capable = true;
             r.resize_view_max_width = 400;
             r.state_slot_count = 3;
         },
         3, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunOptions options;
        c.record(options);
        EXPECT_EQ(runtime_ui_slot_count(options), c.slots);
        EXPECT_EQ(runtime_ui_view_modes(options), c.view_modes);
        auto bit = [](int n) { return std::uint64_t{1} << n; };
        std::uint64_t expected = bit(RECOMP_RUNTIME_UI_STD_FULLSCREEN) | bit(RECOMP_RUNTIME_UI_STD_WINDOW_SCALE) |
                                 bit(RECOMP_RUNTIME_UI_STD_INTEGER_SCALE) | bit(RECOMP_RUNTIME_UI_STD_LINEAR_FILTER) |
                                 bit(RECOMP_RUNTIME_UI_STD_AUDIO_ENABLED) | bit(RECOMP_RUNTIME_UI_STD_VOLUME) |
                                 bit(RECOMP_RUNTIME_UI_STD_RESUME) | bit(RECOMP_RUNTIME_UI_STD_QUIT);
        if (c.view_modes != 0) expected |= bit(RECOMP_RUNTIME_UI_STD_VIEW_MODE);
        if (c.state_items) expected |= bit(RECOMP_RUNTIME_UI_STD_SAVE_STATE) | bit(RECOMP_RUNTIME_UI_STD_LOAD_STATE);
        EXPECT_EQ(runtime_ui_standard_flags(options), expected);
    }
}

TEST_F(RuntimeUiCallbacks, MenuLaysTheStandardItemsBeforeTheSessionsOwn) {
    context.slot_count = 4;
    ASSERT_NE(runtime_ui_create_session_menu(context), nullptr);
    menu = context.menu;
    EXPECT_STREQ(menu->spec.title, "korvane") << "no title given";
    EXPECT_STREQ(menu->spec.subtitle, "Game Boy Advance runtime settings");
    EXPECT_EQ(std::string(menu->spec.theme).rfind("gba;background=", 0), 0u);
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < menu->spec.item_count; ++i) keys.emplace_back(menu->spec.items[i].key);
    const std::vector<std::string> expected = {
        "display.fullscreen", "display.window_scale", "graphics.integer_scale", "graphics.linear_filter",
        "audio.enabled", "audio.volume", "system.resume", "system.quit", "graphics.scanlines", "graphics.scanline_strength",
        "graphics.sharp_filter", "graphics.color_correction", "graphics.lcd_grid", "graphics.lcd_grid_strength",
        "graphics.lcd_ghosting", "graphics.side_bars", "system.pause_unfocused", "system.fast_boot", "assist.enabled",
        "system.state_slot", "system.save_state", "system.load_state", "assist.fast_forward",
        "assist.fast_forward_speed", "assist.rewind", "audio.enhanced", "display.fps_readout"};
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(menu->spec.items[19].max, 4);
    EXPECT_EQ(menu->spec.user_data, &context);
    recomp_runtime_ui_destroy(menu);

    // An unthemed record gets the plain family.
    options.launcher_theme = "";
    menu = runtime_ui_create_session_menu(context);
    ASSERT_NE(menu, nullptr);
    EXPECT_STREQ(menu->spec.theme, "gba");
}

// ---- Values ----

// Every setting the menu shows as saved is in config.ini afterwards: its own
// key, and a key written with it (the other filter, a strength's switch).
TEST_F(RuntimeUiCallbacks, WindowSettingsApplyAndAreWritten) {
    struct Case {
        const char* key;
        int value;
        int reads;
        Keys launcher;  // [Launcher] keys of config.ini afterwards
    };
    const Case cases[] = {
        {"graphics.scanlines", 1, 1, {{"scanlines", "1"}, {"scanline_strength", "35"}}},
        {"graphics.scanline_strength", 60, 60, {{"scanlines", "0"}, {"scanline_strength", "60"}}},
        {"graphics.integer_scale", 5, 1, {{"integer_scale", "1"}}},
        {"graphics.sharp_filter", 1, 1, {{"sharp_filter", "1"}, {"linear_filter", "0"}}},
        {"graphics.sharp_filter", 0, 0, {{"sharp_filter", "0"}, {"linear_filter", "0"}}},
        {"graphics.linear_filter", 1, 1, {{"linear_filter", "1"}, {"sharp_filter", "0"}}},
        {"graphics.color_correction", 3, 3, {{"screen", "backlit"}}},
        {"graphics.lcd_grid", 1, 1, {{"lcd_grid", "1"}, {"lcd_grid_strength", "40"}}},
        {"graphics.lcd_grid_strength", 25, 25, {{"lcd_grid", "0"}, {"lcd_grid_strength", "25"}}},
        {"graphics.lcd_ghosting", 1, 1, {{"lcd_ghosting", "1"}}},
        {"graphics.side_bars", 1, 1, {{"ambient_bars", "1"}}},
        {"system.pause_unfocused", 0, 0, {{"pause_unfocused", "0"}}},
        {"system.fast_boot", 0, 0, {{"fast_boot", "0"}}},
        {"display.window_scale", 3, 3, {{"scale", "3"}}},
        {"audio.volume", 40, 40, {{"volume", "40"}}},
        {"display.fps_readout", 1, 1, {{"fps_readout", "1"}}},
        {"assist.enabled", 0, 0, {{"assist_tools", "0"}}},
        {"assist.fast_forward_speed", 7, 7, {{"assist_fast_forward_multiplier", "7"}}},
        {"input.gyro_sensitivity", 175, 175, {{"gyro_sensitivity", "1.75"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + std::to_string(c.value));
        std::filesystem::remove(config(), ignored);
        open_window(config_dir);
        EXPECT_EQ(set(c.key, c.value), 1);
        EXPECT_EQ(get(c.key), c.reads);
        EXPECT_EQ(section_keys(config(), "Launcher"), c.launcher);
    }

    // Turning the linear filter on replaces a sharp filter, and stores that.
    std::filesystem::remove(config(), ignored);
    open_window(config_dir);
    ASSERT_EQ(set("graphics.sharp_filter", 1), 1);
    EXPECT_EQ(set("graphics.linear_filter", 1), 1);
    EXPECT_EQ(get("graphics.sharp_filter"), 0);
    EXPECT_EQ(section_keys(config(), "Launcher"), (Keys{{"sharp_filter", "0"}, {"linear_filter", "1"}}));
    // The strength items keep the switch, the switches keep the strength.
    ASSERT_EQ(set("graphics.lcd_grid_strength", 70), 1);
    ASSERT_EQ(set("graphics.lcd_grid", 1), 1);
    EXPECT_TRUE(window.lcd_grid());
    EXPECT_EQ(window.lcd_grid_strength(), 70);
}

TEST_F(RuntimeUiCallbacks, SessionValuesAreClampedAsTheyAreStored) {
    options.internal_resolution_filter = accept_any_sampler;
    context = runtime_ui_context(window, &bus->audio, args, options, config());
    struct Case {
        const char* key;
        int value;
        int reads;
        std::function<bool()> stored;
        int answer;  // 1: written ("Saved"); 0: kept for the session
    };
    const Case cases[] = {
        {"system.state_slot", 0, 1, [&] { return context.state_slot == 1; }, 0},
        {"system.state_slot", -4, 1, [&] { return context.state_slot == 1; }, 0},
        {"system.state_slot", 99, 9, [&] { return context.state_slot == 9; }, 0},
        {"system.state_slot", 4, 4, [&] { return context.state_slot == 4; }, 0},
        {"input.gyro_sensitivity", 10, 25, [&] { return args.gyro_sensitivity == 0.25f; }, 1},
        {"input.gyro_sensitivity", 1000, 400, [&] { return args.gyro_sensitivity == 4.0f; }, 1},
        {"input.gyro_sensitivity", 175, 175, [&] { return args.gyro_sensitivity == 1.75f; }, 1},
        {"assist.fast_forward_speed", 1, 2, [&] { return context.fast_forward_speed == 2; }, 1},
        {"assist.fast_forward_speed", 11, 10, [&] { return context.fast_forward_speed == 10; }, 1},
        {"graphics.resolution_scale", 0, 1, [&] { return args.internal_resolution == 1; }, 0},
        {"graphics.resolution_scale", 500, 128, [&] { return args.internal_resolution == 128; }, 0},
        {"graphics.resolution_scale", 32, 32, [&] { return args.internal_resolution == 32; }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + std::to_string(c.value));
        EXPECT_EQ(set(c.key, c.value), c.answer);
        EXPECT_EQ(get(c.key), c.reads);
        EXPECT_TRUE(c.stored());
    }
    EXPECT_TRUE(GameHooks::calls.empty());
    // The clamped values are the ones written; the session's own are not.
    EXPECT_EQ(section_keys(config(), "Launcher"),
              (Keys{{"gyro_sensitivity", "1.75"}, {"assist_fast_forward_multiplier", "10"}}));
}

TEST_F(RuntimeUiCallbacks, AssistSwitchOffStopsFastForwardForGood) {
    EXPECT_EQ(context.fast_forward_speed, 4);
    EXPECT_TRUE(context.assist_enabled);
    ASSERT_EQ(set("assist.fast_forward", 1), 0) << "kept for the session";
    EXPECT_TRUE(context.fast_forward);
    EXPECT_EQ(set("assist.enabled", 0), 1);
    EXPECT_EQ(get("assist.enabled"), 0);
    EXPECT_EQ(get("assist.fast_forward"), 0);
    EXPECT_EQ(set("assist.enabled", 1), 1);
    EXPECT_EQ(get("assist.enabled"), 1);
    EXPECT_EQ(get("assist.fast_forward"), 0);
}

TEST_F(RuntimeUiCallbacks, OtherKeysEndAtTheGamesHooks) {
    struct Case {
        const char* name;
        const char* key;
        std::function<void()> arrange;
        int get_result;
        int set_result;
    };
    const Case cases[] = {
        {"the game's own key", "game.language", [] {}, 1, 1},
        {"the game's key whose file cannot be written", "game.unwritable", [] {}, 1, 0},
        {"a key nobody takes", "system.quit", [] {}, 0, 0},
        {"resolution scale without the predicate", "graphics.resolution_scale", [] {}, 0, 0},
        {"enhanced audio without a sound unit", "audio.enhanced", [&] { context.audio = nullptr; }, 0, 0},
        {"gyro without the option", "input.gyro_sensitivity", [&] { context.gyro_sensitivity = nullptr; }, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        context = runtime_ui_context(window, &bus->audio, args, options, config());
        c.arrange();
        GameHooks::calls.clear();
        const RecompRuntimeUiItem item = item_for(c.key);
        int value = -1;
        EXPECT_EQ(runtime_ui_get(&context, &item, &value), c.get_result);
        if (c.get_result != 0) {
            EXPECT_EQ(value, 7);
        }
        EXPECT_EQ(runtime_ui_set(&context, &item, 3), c.set_result);
        EXPECT_EQ(GameHooks::calls, (std::vector<std::string>{std::string("get ") + c.key,
                                                              std::string("set ") + c.key + " 3"}));
    }

    // Without hooks nothing answers.
    options.settings_get = nullptr;
    options.settings_set = nullptr;
    const RecompRuntimeUiItem item = item_for("game.language");
    int value = 0;
    EXPECT_EQ(runtime_ui_get(&context, &item, &value), 0);
    EXPECT_EQ(runtime_ui_set(&context, &item, 1), 0);
}

TEST_F(RuntimeUiCallbacks, EnhancedAudioSwitchesTheSoundUnitAndStoresTheChoice) {
    bind_runtime();
    g_pending_cycles = 4000;
    EXPECT_EQ(get("audio.enhanced"), 0);
    EXPECT_EQ(set("audio.enhanced", 1), 1);
    EXPECT_EQ(g_pending_cycles, 0u) << "the devices caught up before the switch";
    EXPECT_TRUE(bus->audio.enhanced_enabled);
    EXPECT_EQ(source.resets, 1);
    EXPECT_EQ(get("audio.enhanced"), 1);
    EXPECT_EQ(section_keys(config(), "Audio"), (Keys{{"enhanced", "1"}}));

    EXPECT_EQ(set("audio.enhanced", 0), 1);
    EXPECT_FALSE(bus->audio.enhanced_enabled);
    EXPECT_EQ(section_keys(config(), "Audio"), (Keys{{"enhanced", "0"}}));
    bool saved = true;
    EXPECT_TRUE(window.saved_audio_enhanced(saved));
    EXPECT_FALSE(saved);
}

// ---- Requests and actions ----

TEST_F(RuntimeUiCallbacks, RequestsAreRecordedForTheFrameLoop) {
    ASSERT_NE(runtime_ui_create_session_menu(context), nullptr);
    menu = context.menu;
    ASSERT_EQ(set("system.state_slot", 3), 0) << "kept for the session";
    struct Case {
        const char* key;
        std::function<bool()> recorded;
    };
    const Case cases[] = {
        {"system.save_state", [&] { return context.save_request == 3 && context.load_request == 0; }},
        {"system.load_state", [&] { return context.load_request == 3; }},
        {"assist.rewind", [&] { return context.rewind_request; }},
        {"system.quit", [&] { return context.quit_request; }},
        {"system.resume", [] { return true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        recomp_runtime_ui_open(menu);
        EXPECT_EQ(action(c.key), 1);
        EXPECT_TRUE(c.recorded());
        EXPECT_EQ(recomp_runtime_ui_is_open(menu), 0) << "the action closes the menu";
    }

    // View mode and fast-forward only change the record.
    const int scale = window.window_scale();
    EXPECT_EQ(set("display.view_mode", 2), 0);
    EXPECT_EQ(get("display.view_mode"), 2);
    EXPECT_TRUE(context.view_mode_pending);
    EXPECT_EQ(set("assist.fast_forward_speed", 7), 1);
    EXPECT_EQ(set("assist.fast_forward", 1), 0);
    EXPECT_TRUE(context.fast_forward);
    EXPECT_EQ(window.fast_forward_multiplier(), 4);
    EXPECT_EQ(window.window_scale(), scale);
    EXPECT_TRUE(GameHooks::calls.empty());
}

TEST_F(RuntimeUiCallbacks, EnableRules) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::map<std::string, int> enabled;
    };
    const std::map<std::string, int> all_on = {
        {"assist.enabled", 1},       {"system.state_slot", 1},   {"system.save_state", 1},
        {"system.load_state", 1},    {"assist.fast_forward", 1}, {"assist.rewind", 1},
        {"display.window_scale", 1}, {"graphics.scanlines", 1},  {"game.language", 1}};
    const Case cases[] = {
        {"assist tools on", [] {}, all_on},
        {"assist tools off",
         [&] { set("assist.enabled", 0); },
         {{"assist.enabled", 1},
          {"system.state_slot", 0},
          {"system.save_state", 0},
          {"system.load_state", 0},
          {"assist.fast_forward", 0},
          {"assist.fast_forward_speed", 0},
          {"assist.rewind", 0},
          {"display.window_scale", 1},
          {"game.language", 1}}},
        {"no save states offered: the switch gates nothing",
         [&] {
             context.save_states_offered = false;
             context.assist_enabled = false;
         },
         all_on},
        {"full screen", [&] { window.set_fullscreen(1); }, {{"display.window_scale", 0}, {"display.fullscreen", 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open_window(config_dir);
        c.arrange();
        for (const auto& [key, on] : c.enabled) {
            EXPECT_EQ(enabled(key.c_str()), on) << key;
        }
    }
}

// ---- Failures ----

// "Saved" only after the file was written; a change that cannot be written
// still applies, and the footer says it could not be saved. A change the
// session keeps only until it ends says so.
TEST_F(RuntimeUiCallbacks, AChangeThatCannotBeWrittenSaysSo) {
    // Working files first: the menu reports the change.
    ASSERT_NE(runtime_ui_create_session_menu(context), nullptr);
    menu = context.menu;
    EXPECT_EQ(step_in_menu("Graphics", "graphics.scanlines"), "Saved");
    EXPECT_EQ(step_in_menu("Assist Tools", "system.state_slot"), kSettingForThisSession);
    recomp_runtime_ui_destroy(menu);

    // A configuration folder below a regular file: no write can succeed.
    kvtest::write_text(dir.file("blocker"), "x");
    open_window(dir.file("blocker") + "/cfg");
    menu = runtime_ui_create_session_menu(context);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(step_in_menu("Graphics", "graphics.lcd_ghosting"), kSettingsNotSaved);
    EXPECT_TRUE(window.lcd_ghosting()) << "the change still applies";
    EXPECT_EQ(step_in_menu("Audio", "audio.enhanced"), kSettingsNotSaved);
    EXPECT_TRUE(bus->audio.enhanced_enabled);
    EXPECT_EQ(step_in_menu("Display", "display.fps_readout"), kSettingsNotSaved);
    EXPECT_TRUE(window.fps_readout());

    const char* stored[] = {"graphics.scanlines",    "graphics.scanline_strength", "graphics.integer_scale",
                            "graphics.sharp_filter", "graphics.color_correction",  "graphics.lcd_grid",
                            "graphics.lcd_grid_strength", "graphics.side_bars",   "system.pause_unfocused",
                            "system.fast_boot",      "audio.enhanced",             "audio.volume",
                            "display.window_scale",  "graphics.linear_filter",     "assist.fast_forward_speed"};
    for (const char* key : stored) EXPECT_EQ(set(key, get(key) == 0 ? 1 : 0), 0) << key;
    EXPECT_FALSE(kvtest::file_exists(dir.file("blocker") + "/cfg/config.ini"));
}

TEST_F(RuntimeUiCallbacks, NullArgumentsAnswerNothing) {
    const RecompRuntimeUiItem item = item_for("graphics.scanlines");
    int value = 0;
    char text[8] = "x";
    EXPECT_EQ(runtime_ui_get(nullptr, &item, &value), 0);
    EXPECT_EQ(runtime_ui_get(&context, nullptr, &value), 0);
    EXPECT_EQ(runtime_ui_get(&context, &item, nullptr), 0);
    EXPECT_EQ(runtime_ui_set(nullptr, &item, 1), 0);
    EXPECT_EQ(runtime_ui_set(&context, nullptr, 1), 0);
    EXPECT_EQ(runtime_ui_action(nullptr, &item), 0);
    EXPECT_EQ(runtime_ui_action(&context, nullptr), 0);
    EXPECT_EQ(runtime_ui_enabled(nullptr, &item), 1);
    EXPECT_EQ(runtime_ui_enabled(&context, nullptr), 1);
    EXPECT_EQ(runtime_ui_get_text(&context, &item, text, sizeof text), 0);
    EXPECT_EQ(runtime_ui_set_text(&context, &item, "y"), 0);
    EXPECT_FALSE(window.scanlines());
}

}  // namespace
