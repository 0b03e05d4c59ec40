// The start and the end of a launcher run: the host's description copied
// with its fallbacks, saved settings repaired, the game image chosen from
// the given path or the remembered one, the first binding texts, the code-set
// warning, and the commit handing the live settings back.
#include "launcher/core/launcher_model_init.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "launcher/core/launcher_files.h"
#include "launcher/core/launcher_netplay_table.h"
#include "launcher/core/launcher_setting_rules.h"
#include "src/runtime/mods/text_cells.h"
#include "launcher/core/path_files.h"
#include "machine/core/sha1.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

// This program's description as far as the launcher model reads it.
RecompLauncherCConfig init_gba_config() {
    RecompLauncherCConfig c{};
    c.title = "Brindle and the Sunken Vault";
    c.system_name = "Game Boy Advance";
    c.max_players = 1;
    return c;
}

// The program folder (where the ROM cache files live) is a scratch folder.
class LauncherModelInit : public ::testing::Test {
protected:
    void SetUp() override { launcher_set_program_dir(dir.path().c_str()); }
    void TearDown() override { launcher_set_program_dir(nullptr); }

    std::unique_ptr<LauncherModel> init(const RecompLauncherCSettings* settings, const RecompLauncherCConfig* config,
                                        const char* rom_in) {
        auto m = std::make_unique<LauncherModel>();
        launcher_model_init(m.get(), settings, config, rom_in);
        return m;
    }

    // Every file below the folder with its bytes.
    std::vector<std::pair<std::string, std::string>> folder_contents() const {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
            out.emplace_back(entry.path().string(), entry.is_regular_file() ? kvtest::read_text(entry.path().string()) : "");
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    kvtest::TempDir dir;
};

TEST_F(LauncherModelInit, DescriptionFallbacks) {
    struct Case {
        const char* name;
        std::function<void(RecompLauncherCConfig&)> config;  // null: no config at all
        const char* title;
        const char* media_noun;
        int players;
        int combo;
        const char* profile;
    };
    const Case cases[] = {
        {"no config", nullptr, "Unknown Game", "ROM", 2, -1, "snes"},
        {"a zero config", [](RecompLauncherCConfig&) {}, "Unknown Game", "ROM", 2, -1, "snes"},
        {"this program", [](RecompLauncherCConfig& c) { c = init_gba_config(); }, "Brindle and the Sunken Vault",
         "ROM", 1, -1, "gba"},
        {"GBA allows one player whatever the host asks",
         [](RecompLauncherCConfig& c) {
             c = init_gba_config();
             c.max_players = 0;
         },
         "Brindle and the Sunken Vault", "ROM", 1, -1, "gba"},
        {"players clamped to 8",
         [](RecompLauncherCConfig& c) {
             c.system_name = "PlayStation";
             c.max_players = 40;
             c.media_noun = "disc";
         },
         "Unknown Game", "disc", 8, -1, "psx"},
        {"combination entry within the assist count",
         [](RecompLauncherCConfig& c) {
             c.assist_count = 3;
             c.assist_combo_index = 3;
         },
         "Unknown Game", "ROM", 2, 2, "snes"},
        {"combination entry past the assist count",
         [](RecompLauncherCConfig& c) {
             c.assist_count = 3;
             c.assist_combo_index = 4;
         },
         "Unknown Game", "ROM", 2, -1, "snes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecompLauncherCConfig config{};
        if (c.config) c.config(config);
        auto m = init(nullptr, c.config ? &config : nullptr, nullptr);
        EXPECT_STREQ(m->title, c.title);
        EXPECT_STREQ(m->subtitle, "");
        EXPECT_STREQ(m->app_name, c.title);
        EXPECT_STREQ(m->media_noun, c.media_noun);
        EXPECT_EQ(m->players, c.players);
        EXPECT_EQ(m->assist_combo_index, c.combo);
        ASSERT_NE(m->profile, nullptr);
        EXPECT_STREQ(m->profile->id, c.profile);
        EXPECT_FALSE(launcher_model_can_restore_defaults(m.get())) << "no defaults given";
        EXPECT_EQ(m->job_progress, -1.0f);
        EXPECT_EQ(m->setup_step, 1);
        EXPECT_EQ(m->disc_index, -1);
    }

    RecompLauncherCSettings defaults{};
    defaults.volume = 55;
    const char* labels[] = {"a", "b"};
    RecompLauncherCConfig config{};
    config.defaults = &defaults;
    config.rom_patterns = labels;
    config.rom_pattern_count = 0;
    config.bios_patterns = nullptr;
    config.bios_pattern_count = 2;
    auto m = init(nullptr, &config, nullptr);
    EXPECT_TRUE(launcher_model_can_restore_defaults(m.get()));
    EXPECT_EQ(m->defaults.volume, 55);
    EXPECT_EQ(m->rom_patterns, nullptr) << "a list without a count is no list";
    EXPECT_EQ(m->bios_pattern_count, 0) << "a count without a list is no list";
}

TEST_F(LauncherModelInit, SavedSettingsAreRepaired) {
    using Config = std::function<void(RecompLauncherCConfig&)>;
    using Settings = std::function<void(RecompLauncherCSettings&)>;
    using Check = std::function<void(const LauncherModel&)>;
    struct Case {
        const char* name;
        Config config;
        Settings settings;
        Check check;
    };
    const auto nothing = [](RecompLauncherCConfig&) {};
    const Case cases[] = {
        {"rewind depth and interval", nothing,
         [](RecompLauncherCSettings& s) {
             s.rewind_depth = 75;
             s.rewind_interval = 5;
         },
         [](const LauncherModel& m) {
             EXPECT_EQ(m.settings.rewind_depth, 50);
             EXPECT_EQ(m.settings.rewind_interval, 15);
         }},
        {"valid rewind values stay", nothing,
         [](RecompLauncherCSettings& s) {
             s.rewind_depth = 150;
             s.rewind_interval = 4;
         },
         [](const LauncherModel& m) {
             EXPECT_EQ(m.settings.rewind_depth, 150);
             EXPECT_EQ(m.settings.rewind_interval, 4);
         }},
        {"21:9 without it offered becomes 16:9", [](RecompLauncherCConfig& c) { c.aspect_mask = 0b011; },
         [](RecompLauncherCSettings& s) { s.aspect_index = 2; },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.aspect_index, 1); }},
        {"16:9 without it offered becomes 4:3", [](RecompLauncherCConfig& c) { c.aspect_mask = 0b101; },
         [](RecompLauncherCSettings& s) { s.aspect_index = 1; },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.aspect_index, 0); }},
        {"an index above 2 counts as 21:9", [](RecompLauncherCConfig& c) { c.aspect_mask = 0b111; },
         [](RecompLauncherCSettings& s) { s.aspect_index = 9; },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.aspect_index, 2); }},
        {"host aspect labels clamp the index",
         [](RecompLauncherCConfig& c) {
             static const char* const labels[] = {"Native", "Wide", "Full"};
             c.aspect_labels = labels;
             c.aspect_label_count = 3;
             c.aspect_mask = 0b001;
         },
         [](RecompLauncherCSettings& s) { s.aspect_index = 7; },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.aspect_index, 2); }},
        {"mouse never set gets its defaults", [](RecompLauncherCConfig& c) { c.mouse_offered = 1; },
         [](RecompLauncherCSettings& s) { s.player_source[0] = 2; },
         [](const LauncherModel& m) {
             EXPECT_EQ(m.settings.player_source[0], 1);
             EXPECT_EQ(m.settings.mouse_source, 1);
             EXPECT_FLOAT_EQ(m.settings.mouse_sensitivity, 0.06f);
             EXPECT_EQ(m.settings.mouse_invert_y, 1);
             EXPECT_EQ(m.settings.mouse_bind[0], 0);
             EXPECT_EQ(m.settings.mouse_bind[1], 2);
             EXPECT_EQ(m.settings.mouse_bind[2], -1);
         }},
        {"mouse sensitivity too low", [](RecompLauncherCConfig& c) { c.mouse_offered = 1; },
         [](RecompLauncherCSettings& s) { s.mouse_sensitivity = 0.001f; },
         [](const LauncherModel& m) { EXPECT_FLOAT_EQ(m.settings.mouse_sensitivity, 0.01f); }},
        {"mouse sensitivity too high", [](RecompLauncherCConfig& c) { c.mouse_offered = 1; },
         [](RecompLauncherCSettings& s) { s.mouse_sensitivity = 3.0f; },
         [](const LauncherModel& m) { EXPECT_FLOAT_EQ(m.settings.mouse_sensitivity, 0.5f); }},
        {"deadzone in steps of 5, shared by player 2", [](RecompLauncherCConfig& c) { c.deadzone_offered = 1; },
         [](RecompLauncherCSettings& s) {
             s.deadzone[0] = 37;
             s.deadzone[1] = 90;
         },
         [](const LauncherModel& m) {
             EXPECT_EQ(m.settings.deadzone[0], 35);
             EXPECT_EQ(m.settings.deadzone[1], 35);
         }},
        {"window width", [](RecompLauncherCConfig& c) { c.window_size_offered = 1; },
         [](RecompLauncherCSettings& s) { s.window_width = 1000; },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.window_width, 960); }},
        {"pad modes without a profile list",
         [](RecompLauncherCConfig& c) {
             c.system_name = "Game Boy Advance";
             c.sources_offered = 1;
             c.pad_modes_offered = 1;
         },
         [](RecompLauncherCSettings& s) {
             s.player_source[0] = 1;
             s.player_source[1] = 2;
             s.pad_mode[1] = 0;
             s.pad_mode[2] = 2;
         },
         [](const LauncherModel& m) {
             EXPECT_EQ(m.settings.pad_mode[0], 2);
             EXPECT_EQ(m.settings.pad_mode[1], 1);
             EXPECT_EQ(m.settings.pad_mode[2], 2);
         }},
        {"pad modes not offered take the host's default",
         [](RecompLauncherCConfig& c) {
             c.sources_offered = 1;
             c.default_pad_mode = 9;
         },
         [](RecompLauncherCSettings& s) { s.pad_mode[5] = 1; },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.pad_mode[5], 2); }},
        {"fast-forward multiplier within the host's range",
         [](RecompLauncherCConfig& c) {
             c.fast_forward_min = 3;
             c.fast_forward_max = 8;
         },
         [](RecompLauncherCSettings& s) { s.assist_fast_forward_multiplier = 50; },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.assist_fast_forward_multiplier, 8); }},
        {"no ROM patch offered", nothing,
         [](RecompLauncherCSettings& s) {
             s.rom_patch_enabled = 1;
             std::strcpy(s.rom_patch_path, "/x/patch.ips");
             std::strcpy(s.rom_patch_sha1, "abc");
         },
         [](const LauncherModel& m) {
             EXPECT_EQ(m.settings.rom_patch_enabled, 0);
             EXPECT_STREQ(m.settings.rom_patch_path, "");
             EXPECT_STREQ(m.settings.rom_patch_sha1, "");
         }},
        {"a ROM patch needs a path", [](RecompLauncherCConfig& c) { c.rom_patch_offered = 1; },
         [](RecompLauncherCSettings& s) { s.rom_patch_enabled = 5; },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.rom_patch_enabled, 0); }},
        {"vertical sync", [](RecompLauncherCConfig& c) { c.vsync_offered = 1; },
         [](RecompLauncherCSettings& s) { s.vsync = 4; },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.vsync, 1); }},
        {"assist defaults fill unbound entries",
         [](RecompLauncherCConfig& c) {
             static const int32_t keys[16] = {30, 31, 32};
             static const int32_t pads[16] = {5, 6, 7};
             c.assist_count = 2;
             c.assist_default_keys = keys;
             c.assist_default_pads = pads;
         },
         [](RecompLauncherCSettings& s) { s.assist_keys[1] = 99; },
         [](const LauncherModel& m) {
             EXPECT_EQ(m.settings.assist_keys[0], 30);
             EXPECT_EQ(m.settings.assist_keys[1], 99);
             EXPECT_EQ(m.settings.assist_keys[2], 0) << "past the assist count";
             EXPECT_EQ(m.settings.assist_pads[1], 6);
             EXPECT_EQ(m.assist_default_keys[2], 32);
         }},
        {"without host defaults the saved assist bindings are the defaults", nothing,
         [](RecompLauncherCSettings& s) { s.assist_pads[4] = 12; },
         [](const LauncherModel& m) { EXPECT_EQ(m.assist_default_pads[4], 12); }},
        {"a pending netplay launch is forgotten", nothing,
         [](RecompLauncherCSettings& s) {
             s.netplay_launch.ready = 1;
             std::strcpy(s.netplay_name, "Ada");
         },
         [](const LauncherModel& m) {
             EXPECT_EQ(m.settings.netplay_launch.ready, 0);
             EXPECT_STREQ(m.netplay_state.room_name, "Ada's Lobby");
             EXPECT_STREQ(m.netplay_state.host_port, "7777");
         }},
        {"memory cards inserted unless switched off", nothing,
         [](RecompLauncherCSettings& s) {
             s.memcard_inserted[0] = 0;
             s.memcard_inserted[1] = -1;
         },
         [](const LauncherModel& m) {
             EXPECT_EQ(m.settings.memcard_inserted[0], 1);
             EXPECT_EQ(m.settings.memcard_inserted[1], 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecompLauncherCConfig config{};
        c.config(config);
        RecompLauncherCSettings settings{};
        settings.rewind_depth = 100;
        settings.rewind_interval = 8;
        c.settings(settings);
        auto m = init(&settings, &config, nullptr);
        c.check(*m);
    }
}

TEST_F(LauncherModelInit, BindingTextDefaults) {
    struct Case {
        const char* system;
        int buttons;
    };
    for (const Case& c : {Case{"Game Boy Advance", 10}, Case{"PlayStation", 24}, Case{"Super Nintendo", 12}}) {
        SCOPED_TRACE(c.system);
        RecompLauncherCConfig config{};
        config.system_name = c.system;
        auto m = init(nullptr, &config, nullptr);
        const std::vector<std::string> p1 = {"Up", "Down", "Left", "Right", "X", "Z",
                                             "S",  "A",    "D",    "C",     "Enter", "RShift"};
        for (int b = 0; b < 24; ++b) {
            const std::string expect_p1 = b >= c.buttons ? "" : b < 12 ? p1[b] : "(unbound)";
            const std::string expect_rest = b >= c.buttons ? "" : "(unbound)";
            EXPECT_EQ(m->key_text[0][b], expect_p1) << b;
            EXPECT_EQ(m->key_text[1][b], expect_rest) << b;
            EXPECT_EQ(m->pad_text[0][b], expect_rest) << b;
            EXPECT_EQ(m->pad_text[1][b], expect_rest) << b;
            EXPECT_STREQ(m->key_text[2][b], "") << b;
        }
        for (const auto& text : m->hotkey_text) EXPECT_STREQ(text, "");
    }
}

TEST_F(LauncherModelInit, GameImageGivenOrRemembered) {
    const std::string rom = dir.file("games/brindle.gba");
    const std::string other = dir.file("other.gba");
    fs::create_directories(dir.file("games"));
    kvtest::write_bytes(rom, std::vector<u8>(256, 0x11));
    kvtest::write_bytes(other, std::vector<u8>(256, 0x22));
    const std::string missing = dir.file("gone.gba");
    const std::string pipe = dir.file("pipe.gba");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::string cache_name;    // the file written
        std::string cache_target;  // what it remembers ("" writes nothing)
        const char* rom_cache_path;
        std::string rom_in;
        std::string expect;  // "" selects nothing
    };
    const Case cases[] = {
        {"a missing image gives way to rom.cfg", "rom.cfg", rom, nullptr, missing, rom},
        {"a pipe gives way to rom.cfg without being waited on", "rom.cfg", rom, nullptr, pipe, rom},
        {"an image that opens wins", "rom.cfg", rom, nullptr, other, other},
        {"a host cache file that is missing falls back to rom.cfg", "rom.cfg", rom, "game.cfg", missing, rom},
        {"the host's cache file", "Game.cfg", rom, "Game.cfg", "", rom},
        {"disc.cfg last", "disc.cfg", rom, nullptr, "", rom},
        {"nothing remembered keeps the given image", "rom.cfg", "", nullptr, missing, missing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* name : {"rom.cfg", "disc.cfg", "Game.cfg"}) fs::remove(dir.file(name));
        if (!c.cache_target.empty()) {
            korvane_seam::write_single_line(dir.file(c.cache_name), c.cache_target);
            EXPECT_EQ(korvane_seam::read_single_line(dir.file(c.cache_name)), "games/brindle.gba") << "relative form";
        }
        RecompLauncherCConfig config = init_gba_config();
        config.rom_cache_path = c.rom_cache_path;
        auto m = init(nullptr, &config, c.rom_in.c_str());
        EXPECT_EQ(fs::path(m->rom_path).lexically_normal(), fs::path(c.expect).lexically_normal());
    }

    // A remembered image that is gone selects nothing and touches no file.
    for (const char* name : {"rom.cfg", "disc.cfg"}) fs::remove(dir.file(name));
    korvane_seam::write_single_line(dir.file("rom.cfg"), missing);
    const auto before = folder_contents();
    RecompLauncherCConfig config = init_gba_config();
    auto m = init(nullptr, &config, nullptr);
    EXPECT_EQ(m->rom_selected, 0);
    EXPECT_STREQ(m->rom_path, "");
    launcher_model_commit(m.get(), nullptr);
    EXPECT_EQ(folder_contents(), before);
}

TEST_F(LauncherModelInit, CommitCopiesTheLiveSettings) {
    RecompLauncherCSettings saved{};
    saved.rewind_depth = 200;
    saved.rewind_interval = 12;
    std::strcpy(saved.solar_zip, "94110");
    std::strcpy(saved.identity_name, "never shown on GBA");
    saved.pad_binds[7][23] = 1234;
    saved.zapper_crosshair = -1;
    saved.automatic_quality = 3;
    const RecompLauncherCConfig config = init_gba_config();
    auto m = init(&saved, &config, nullptr);
    m->settings.volume = 42;

    RecompLauncherCSettings out;
    std::memset(&out, 0xAB, sizeof out);
    launcher_model_commit(m.get(), &out);
    EXPECT_EQ(std::memcmp(&out, &m->settings, sizeof out), 0);
    EXPECT_STREQ(out.solar_zip, "94110");
    EXPECT_STREQ(out.identity_name, "never shown on GBA");
    EXPECT_EQ(out.pad_binds[7][23], 1234);
    EXPECT_EQ(out.zapper_crosshair, -1);
    EXPECT_EQ(out.automatic_quality, 3);
    EXPECT_EQ(out.volume, 42);
}

TEST_F(LauncherModelInit, CommitRemembersOnlyAVerifiedCartridge) {
    const std::string rom = dir.file("brindle.gba");
    const std::vector<u8> bytes(512, 0x5A);
    kvtest::write_bytes(rom, bytes);
    const std::string sha1 = gba::sha1(bytes.data(), bytes.size()).hex();
    const std::string wrong(40, '0');
    struct Case {
        const char* name;
        const std::string* expected;
        bool remembered;
    };
    for (const Case& c : {Case{"verified", &sha1, true}, Case{"wrong image", &wrong, false}}) {
        SCOPED_TRACE(c.name);
        fs::remove(dir.file("rom.cfg"));
        const char* list[] = {c.expected->c_str()};
        RecompLauncherCConfig config = init_gba_config();
        config.rom_sha1_list = list;
        config.rom_sha1_count = 1;
        auto m = init(nullptr, &config, rom.c_str());
        EXPECT_EQ(m->rom_verdict == LAUNCHER_ROM_VERIFIED, c.remembered);
        launcher_model_commit(m.get(), nullptr);
        EXPECT_EQ(kvtest::file_exists(dir.file("rom.cfg")), c.remembered);
    }
}

int g_init_tools_ready = 0;
int init_tools_ready() { return g_init_tools_ready; }
const char* init_tools_status() { return "Tools missing."; }
int init_tools_versions(char* installed, int installed_size, char* newest, int newest_size) {
    std::snprintf(installed, static_cast<size_t>(installed_size), "1.0");
    std::snprintf(newest, static_cast<size_t>(newest_size), "1.1");
    return 1;
}
int init_bios_usable(const char*, RecompLauncherCBiosVerify* out) {
    out->ok = 1;
    return 1;
}
int init_card_inspect(const char* path, RecompLauncherCMemcardInfo* out) {
    out->formatted = std::string(path).find("fresh") == std::string::npos;
    out->block_used[2] = 1;
    return 1;
}

TEST_F(LauncherModelInit, FirstRunSetupAndBuildTools) {
    const std::string rom = dir.file("brindle.gba");
    kvtest::write_bytes(rom, std::vector<u8>(64, 1));
    struct Case {
        const char* name;
        bool with_image;
        bool forced;
        bool tools_required;
        int tools_ready;
        int setup_open;
        int setup_step;
        const char* detail;
    };
    const Case cases[] = {
        {"no image opens the setup", false, false, false, 0, 1, 1, ""},
        {"an image and a usable BIOS do not", true, false, false, 0, 0, 1, ""},
        {"the host forces it", true, true, false, 0, 1, 1, ""},
        {"missing tools start at the tools step", true, false, true, 0, 0, 0, "Tools missing."},
        {"ready tools with a newer release offer the update", true, false, true, 1, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_init_tools_ready = c.tools_ready;
        RecompLauncherCConfig config = init_gba_config();
        config.setup_offered = 1;
        config.setup_forced = c.forced ? 1 : 0;
        config.bios_required = 1;
        config.bios_verify_fn = init_bios_usable;
        config.toolchain_required = c.tools_required ? 1 : 0;
        config.toolchain_ready_fn = init_tools_ready;
        config.toolchain_status_fn = init_tools_status;
        config.toolchain_version_fn = init_tools_versions;
        auto m = init(nullptr, &config, c.with_image ? rom.c_str() : nullptr);
        EXPECT_EQ(m->setup_open, c.setup_open);
        EXPECT_EQ(m->setup_step, c.setup_step);
        EXPECT_STREQ(m->job_detail, c.detail);
        EXPECT_EQ(m->toolchain_ready, c.tools_ready);
        EXPECT_EQ(m->toolchain_ready_fn != nullptr, c.tools_required) << "callbacks kept only when tools are needed";
        if (c.tools_required) {
            EXPECT_STREQ(m->toolchain_installed_version, "1.0");
            EXPECT_EQ(m->toolchain_update_available, c.tools_ready);
        }
    }
}

TEST_F(LauncherModelInit, MemoryCardsAreInspected) {
    RecompLauncherCSettings settings{};
    std::strcpy(settings.memcard_path[0], "/cards/old.mcd");
    std::strcpy(settings.memcard_path[1], "/cards/fresh.mcd");
    RecompLauncherCConfig config{};
    config.system_name = "PlayStation";
    config.memcard_fn = init_card_inspect;
    auto m = init(&settings, &config, nullptr);
    EXPECT_EQ(m->memcard_probed[0], 1);
    EXPECT_EQ(m->memcard_formatted[0], 1);
    EXPECT_EQ(m->memcard_formatted[1], 0);
    EXPECT_EQ(m->memcard_used_blocks[1], 1u << 2);
}

// The warning about a code set other than UTF-8 is printed once per process.
// A netplay client's answers, and the host's view callback's calls.
struct InitNetplayClient {
    const char* name = "Ada";
    const char* server = "wss://lobby.example";
    int pending = 1;
    int room = 4;
};
std::vector<std::pair<int, int>> g_init_view_calls;

TEST_F(LauncherModelInit, NetplayNamesAndAPendingLaunch) {
    struct Case {
        const char* what;
        const char* saved_name;
        std::function<void(InitNetplayClient&, RecompLauncherCConfig&)> change;
        const char* name;
        const char* room_name;
        int view;
        int player_limit;
        const char* launch_text;
    };
    const Case cases[] = {
        {"the client's name and a settled match", "", nullptr, "Ada", "Ada's Lobby", 3, 4, "Joining Bo's match"},
        {"the saved name wins", "Cy", nullptr, "Cy", "Cy's Lobby", 3, 4, "Joining Bo's match"},
        {"a room limit below 2", "", [](InitNetplayClient& c, RecompLauncherCConfig&) { c.room = 1; }, "Ada",
         "Ada's Lobby", 3, 6, "Joining Bo's match"},
        {"the client has nothing pending", "", [](InitNetplayClient& c, RecompLauncherCConfig&) { c.pending = 0; },
         "Ada", "Ada's Lobby", 0, 6, ""},
        {"the host has nothing pending", "",
         [](InitNetplayClient&, RecompLauncherCConfig& config) { config.netplay_launch_pending = 0; }, "Ada",
         "Ada's Lobby", 0, 6, ""},
        {"netplay not enabled", "",
         [](InitNetplayClient&, RecompLauncherCConfig& config) { config.netplay_enabled = 0; }, "Ada", "Ada's Lobby",
         0, 6, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InitNetplayClient client;
        RecompLauncherCConfig config = init_gba_config();
        config.netplay_enabled = 1;
        config.netplay_launch_pending = 1;
        config.netplay_launch_text = "Joining Bo's match";
        config.netplay_view_fn = [](int active, int view) { g_init_view_calls.emplace_back(active, view); };
        if (c.change) c.change(client, config);
        RecompLauncherCNetplayCallbacks table{};
        table.user_data = &client;
        table.player_name = [](void* user) { return static_cast<InitNetplayClient*>(user)->name; };
        table.server_url = [](void* user) { return static_cast<InitNetplayClient*>(user)->server; };
        table.launch_pending = [](void* user) { return static_cast<InitNetplayClient*>(user)->pending; };
        table.room_size = [](void* user) { return static_cast<InitNetplayClient*>(user)->room; };
        config.netplay = &table;
        RecompLauncherCSettings settings{};
        safe_copy(settings.netplay_name, sizeof settings.netplay_name, c.saved_name);
        g_init_view_calls.clear();
        const auto m = init(&settings, &config, nullptr);
        EXPECT_STREQ(m->settings.netplay_name, c.name);
        EXPECT_STREQ(m->netplay_state.server, "wss://lobby.example");
        EXPECT_STREQ(m->netplay_state.room_name, c.room_name);
        EXPECT_EQ(m->view, c.view);
        EXPECT_EQ(m->netplay_view_active, c.view == 3 ? 1 : 0);
        const std::vector<std::pair<int, int>> told =
            c.view == 3 ? std::vector<std::pair<int, int>>{{1, 3}} : std::vector<std::pair<int, int>>{};
        EXPECT_EQ(g_init_view_calls, told);
        EXPECT_EQ(m->netplay_state.player_limit, c.player_limit);
        EXPECT_STREQ(m->netplay_state.launch_text, c.launch_text);
    }
    // A table with only its user pointer: nothing is called, nothing changes.
    RecompLauncherCConfig config = init_gba_config();
    config.netplay_enabled = 1;
    config.netplay_launch_pending = 1;
    RecompLauncherCNetplayCallbacks empty{};
    config.netplay = &empty;
    const auto m = init(nullptr, &config, nullptr);
    EXPECT_STREQ(m->settings.netplay_name, "");
    EXPECT_STREQ(m->netplay_state.server, "");
    EXPECT_EQ(m->view, 0);
    EXPECT_EQ(m->netplay_state.player_limit, 6);
}

TEST(LauncherModelInitCodeSetChild, InitTwice) {
    if (!kvtest::in_child()) GTEST_SKIP() << "runs as the child of LauncherModelInitCodeSet";
    for (int run = 0; run < 2; ++run) {
        auto m = std::make_unique<LauncherModel>();
        launcher_model_init(m.get(), nullptr, nullptr, nullptr);
    }
}

TEST(LauncherModelInitCodeSet, WarnsOncePerProcessOutsideUtf8) {
    struct Case {
        const char* locale;
        int warnings;
    };
    const std::string warning =
        "[launcher] process code set is ANSI_X3.4-1968, not UTF-8; paths with non-ASCII characters may not open\n";
    for (const Case& c : {Case{"C", 1}, Case{"C.UTF-8", 0}}) {
        SCOPED_TRACE(c.locale);
        const kvtest::ChildResult r =
            kvtest::run_test_in_child("LauncherModelInitCodeSetChild.InitTwice", {{"LC_ALL", c.locale}});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        int count = 0;
        for (size_t at = r.err.find("[launcher] process code set"); at != std::string::npos;
             at = r.err.find("[launcher] process code set", at + 1)) {
            ++count;
        }
        EXPECT_EQ(count, c.warnings) << r.err;
        if (c.warnings > 0) {
            EXPECT_NE(r.err.find(warning), std::string::npos) << r.err;
        }
    }
}

}  // namespace
