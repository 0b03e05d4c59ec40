// The game's settings in sunvault.ini: what the installer reads from a file
// in the program's folder, the launch record members it sets, the "Game" menu
// rows' getter and setter, and the rewrite of a change that keeps every line
// but the settings' own.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "game/layer/game_policy.h"
#include "game/layer/speedrun_timer.h"
#include "game/layer/sunvault_game.h"
#include "game/sunvault_launch_record.h"
#include "launcher/core/launcher_i18n.h"
#include "src/runtime/host/runtime_ui.h"
#include "src/runtime/mods/run_options.h"
#include "tests/game/layer/policy_fixture.h"
#include "tests/support/test_support.h"

namespace {

struct Settings {
    int language, rumble, timer;
    bool operator==(const Settings&) const = default;
};

Settings current_settings() { return {sunvault::g_language, sunvault::g_rumble, sunvault::g_timer}; }

// The installer run over `dir`, the record it fills thrown away.
void install_from(const std::string& dir) {
    korvane::RunOptions options{};
    sunvault_policy_install(options, dir);
}

class GameSettings : public ::testing::Test {
protected:
    void SetUp() override { kvtest::reset_policy_state(); }
    void TearDown() override {
        kvtest::reset_policy_state();
        sunvault::g_ini_path.clear();
        launcher_i18n_set_language("");
    }
    std::string ini() const { return dir.file("sunvault.ini"); }
    kvtest::TempDir dir;
};

TEST_F(GameSettings, InstallerReadsTheThreeKeysFromAnyLineStart) {
    struct Case {
        const char* name;
        std::string text;
        Settings settings;
    };
    const Case cases[] = {
        {"as written", "[Sunvault]\nlanguage=2\nrumble=1\nspeedrun_timer=1\n", {2, 1, 1}},
        {"blanks before the key", "  language=3\n\trumble=1\n speedrun_timer=1\n", {0, 0, 0}},
        {"language out of range", "language=7\nlanguage=-1\n", {0, 0, 0}},
        {"last valid language wins", "language=2\nlanguage=9\nlanguage=4\n", {4, 0, 0}},
        {"digits then text", "language=3abc\n", {3, 0, 0}},
        {"blank and sign after the equals sign", "language= +5\n", {5, 0, 0}},
        {"no digits", "language=1\nlanguage=x\n", {0, 0, 0}},
        {"rumble stored as 1", "rumble=2\n", {0, 1, 0}},
        {"rumble without a value", "rumble=1\nrumble=\n", {0, 0, 0}},
        {"negative rumble", "rumble=-1\n", {0, 1, 0}},
        {"timer without an equals sign", "speedrun_timer\nspeedrun_timer 1\n", {0, 0, 0}},
        {"timer empty", "speedrun_timer=1\nspeedrun_timer=\n", {0, 0, 0}},
        {"keys above and outside the section", "rumble=1\n[Other]\nlanguage=5\n[Sunvault]\nfoo=1\n", {5, 1, 0}},
        {"letter case", "[SUNVAULT]\nLanguage=3\nRUMBLE=1\nSpeedRun_Timer=1\n", {3, 1, 1}},
        {"spaces around the equals sign", "language = 3\nrumble =1\n", {0, 0, 0}},
        {"CR LF lines", "language=4\r\nrumble=1\r\nspeedrun_timer=1\r\n", {4, 1, 1}},
        {"no final line feed", "speedrun_timer=1", {0, 0, 1}},
        {"huge number", "language=99999999999999999999999\nrumble=99999999999999999999999\n", {0, 1, 0}},
        {"NUL inside a line", std::string("language=2\0junk\nrumble=1\n", sizeof "language=2\0junk\nrumble=1\n" - 1),
         {2, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::reset_policy_state();
        kvtest::write_text(ini(), c.text);
        install_from(dir.path());
        EXPECT_EQ(current_settings(), c.settings);
        EXPECT_EQ(kvtest::read_text(ini()), c.text) << "reading writes nothing";
    }
}

// Files that are not settings files give the defaults and stay as they were,
// also after a change in the menu when they cannot be read whole.
TEST_F(GameSettings, BadFilesGiveTheDefaultsAndAreKept) {
    std::vector<u8> binary(4096);
    u32 seed = 111;
    for (u8& byte : binary) {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<u8>(seed >> 24);
        if (byte == '\r') byte = 0;  // the rewrite ends lines with a bare line feed
    }
    binary.back() = 'x';
    kvtest::write_bytes(ini(), binary);
    install_from(dir.path());
    EXPECT_EQ(current_settings(), (Settings{0, 0, 0}));
    EXPECT_EQ(kvtest::read_bytes(ini()), binary);
    // A binary file is still read whole: a change rewrites only its own lines.
    ASSERT_EQ(sunvault::ui_set("sunvault.speedrun_timer", 1), 1);
    std::vector<u8> expected = binary;
    const std::string added = "\n\n[Sunvault]\nlanguage=0\nrumble=0\nspeedrun_timer=1\n";
    expected.insert(expected.end(), added.begin(), added.end());
    EXPECT_EQ(kvtest::read_bytes(ini()), expected);

    // Larger than any settings file: neither read nor rewritten.
    kvtest::reset_policy_state();
    std::string huge = "language=3\nrumble=1\n";
    huge.append(2u << 20, '#');
    kvtest::write_text(ini(), huge);
    install_from(dir.path());
    EXPECT_EQ(current_settings(), (Settings{0, 0, 0}));
    EXPECT_EQ(sunvault::ui_set("sunvault.rumble", 1), -1) << "applied, not written";
    EXPECT_EQ(sunvault::g_rumble, 1);
    EXPECT_EQ(kvtest::read_text(ini()), huge);

    // A folder in its place cannot be read: the defaults, and left alone.
    kvtest::reset_policy_state();
    std::filesystem::remove(ini());
    std::filesystem::create_directory(ini());
    install_from(dir.path());
    EXPECT_EQ(current_settings(), (Settings{0, 0, 0}));
    EXPECT_EQ(sunvault::ui_set("sunvault.language", 2), -1) << "applied, not written";
    EXPECT_TRUE(std::filesystem::is_directory(ini()));
    EXPECT_TRUE(std::filesystem::is_empty(ini()));
}

TEST_F(GameSettings, NoFileGivesTheDefaultsAndNothingIsWrittenUntilAChange) {
    launcher_i18n_set_language("it");
    install_from(dir.path());
    EXPECT_EQ(current_settings(), (Settings{0, 0, 0}));
    EXPECT_STREQ(launcher_i18n_language(), launcher_i18n_system_language());
    EXPECT_FALSE(kvtest::file_exists(ini()));
    EXPECT_EQ(sunvault::g_ini_path, ini());

    ASSERT_EQ(sunvault::ui_set("sunvault.rumble", 0), 1);
    EXPECT_EQ(kvtest::read_text(ini()), "[Sunvault]\nlanguage=0\nrumble=0\nspeedrun_timer=0\n");
    // Only the published file is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

TEST_F(GameSettings, InstallerSetsTheSixPolicyMembersAndNoOther) {
    kvtest::write_text(ini(), "language=2\n");
    // Two records laid over zeroed storage, so that their padding compares.
    alignas(korvane::RunOptions) unsigned char before_bytes[sizeof(korvane::RunOptions)] = {};
    alignas(korvane::RunOptions) unsigned char after_bytes[sizeof(korvane::RunOptions)] = {};
    auto* before = new (before_bytes) korvane::RunOptions{};
    auto* after = new (after_bytes) korvane::RunOptions{};
    sunvault_fill_launch_record(*before);
    sunvault_fill_launch_record(*after);

    sunvault_policy_install(*after, dir.path());
    EXPECT_STREQ(launcher_i18n_language(), "fr");
    EXPECT_EQ(after->input_policy, &sunvault::policy);
    EXPECT_EQ(after->overlay_draw, &sunvault::draw_timer);
    ASSERT_EQ(after->settings_item_count, 3u);
    ASSERT_NE(after->settings_items, nullptr);
    EXPECT_EQ(after->settings_get, &sunvault::ui_get);
    EXPECT_EQ(after->settings_set, &sunvault::ui_set);

    after->input_policy = before->input_policy;
    after->overlay_draw = before->overlay_draw;
    after->settings_items = before->settings_items;
    after->settings_item_count = before->settings_item_count;
    after->settings_get = before->settings_get;
    after->settings_set = before->settings_set;
    EXPECT_EQ(std::memcmp(before_bytes, after_bytes, sizeof before_bytes), 0);
    before->~RunOptions();
    after->~RunOptions();
}

TEST_F(GameSettings, GameMenuRows) {
    korvane::RunOptions options{};
    sunvault_policy_install(options, dir.path());
    const RecompRuntimeUiItem* items = options.settings_items;
    struct Row {
        const char* key;
        const char* label;
        int kind;
        size_t choices;
    };
    const Row rows[] = {
        {"sunvault.language", "Language", RECOMP_RUNTIME_UI_CHOICE, 6},
        {"sunvault.rumble", "Rumble", RECOMP_RUNTIME_UI_TOGGLE, 0},
        {"sunvault.speedrun_timer", "Speedrun timer", RECOMP_RUNTIME_UI_TOGGLE, 0},
    };
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(rows[i].key);
        EXPECT_STREQ(items[i].key, rows[i].key);
        EXPECT_STREQ(items[i].section, "Game");
        EXPECT_STREQ(items[i].label, rows[i].label);
        EXPECT_EQ(items[i].kind, rows[i].kind);
        EXPECT_EQ(items[i].choice_count, rows[i].choices);
        EXPECT_EQ(items[i].choice_values, nullptr);
        ASSERT_NE(items[i].hint, nullptr);
        EXPECT_GT(std::strlen(items[i].hint), 20u);
    }
    EXPECT_EQ(items[0].min, 0);
    EXPECT_EQ(items[0].max, 5);
    const std::vector<std::string> labels(items[0].choices, items[0].choices + 6);
    EXPECT_EQ(labels, (std::vector<std::string>{"Ask every time", "English", "Fran\xc3\xa7" "ais", "Deutsch",
                                                "Espa\xc3\xb1ol", "Italiano"}));
}

TEST_F(GameSettings, MenuGetterAndSetter) {
    install_from(dir.path());
    int value = -7;
    EXPECT_FALSE(sunvault::ui_get("sunvault.volume", &value));
    EXPECT_FALSE(sunvault::ui_get("Sunvault.Language", &value));
    EXPECT_EQ(value, -7);
    EXPECT_EQ(sunvault::ui_set("sunvault.volume", 1), 0);
    EXPECT_EQ(sunvault::ui_set("SUNVAULT.RUMBLE", 1), 0);
    EXPECT_FALSE(kvtest::file_exists(ini())) << "unknown keys save nothing";

    // Choosing "Deutsch": stored, saved, the menus in German.
    EXPECT_EQ(sunvault::ui_set("sunvault.language", 3), 1);
    EXPECT_EQ(sunvault::g_language, 3);
    EXPECT_TRUE(sunvault::ui_get("sunvault.language", &value));
    EXPECT_EQ(value, 3);
    EXPECT_STREQ(launcher_i18n_language(), "de");
    EXPECT_EQ(kvtest::read_text(ini()), "[Sunvault]\nlanguage=3\nrumble=0\nspeedrun_timer=0\n");

    // Values outside 0 to 5 are taken as handled and change nothing.
    for (int bad : {6, -1, 1000}) {
        EXPECT_EQ(sunvault::ui_set("sunvault.language", bad), 1) << bad;
        EXPECT_EQ(sunvault::g_language, 3);
    }
    EXPECT_STREQ(launcher_i18n_language(), "de");

    // "Ask every time": the system's language.
    EXPECT_EQ(sunvault::ui_set("sunvault.language", 0), 1);
    EXPECT_STREQ(launcher_i18n_language(), launcher_i18n_system_language());

    // Rumble on pulses once the file holds it; off pulses nothing.
    std::vector<std::string> saved_at_pulse;
    kvtest::on_haptic_pulse() = [&] { saved_at_pulse.push_back(kvtest::read_text(ini())); };
    EXPECT_EQ(sunvault::ui_set("sunvault.rumble", 5), 1);
    EXPECT_EQ(kvtest::haptic_pulses(), (std::vector<kvtest::HapticPulse>{{140, 0.5f}}));
    EXPECT_EQ(saved_at_pulse, std::vector<std::string>{"[Sunvault]\nlanguage=0\nrumble=1\nspeedrun_timer=0\n"});
    EXPECT_TRUE(sunvault::ui_get("sunvault.rumble", &value));
    EXPECT_EQ(value, 1);
    EXPECT_EQ(sunvault::ui_set("sunvault.rumble", 0), 1);
    EXPECT_EQ(kvtest::haptic_pulses().size(), 1u);
    EXPECT_EQ(sunvault::g_rumble, 0);

    EXPECT_EQ(sunvault::ui_set("sunvault.speedrun_timer", -3), 1);
    EXPECT_TRUE(sunvault::ui_get("sunvault.speedrun_timer", &value));
    EXPECT_EQ(value, 1);
    EXPECT_EQ(kvtest::read_text(ini()), "[Sunvault]\nlanguage=0\nrumble=0\nspeedrun_timer=1\n");

    // What the installer reads back.
    kvtest::reset_policy_state();
    install_from(dir.path());
    EXPECT_EQ(current_settings(), (Settings{0, 0, 1}));
}

// A change rewrites the settings' own lines where they stand (every line of
// a key), puts missing keys at the end of the first [Sunvault] section (a
// new one at the end of the file when there is none) and keeps every other
// line as it was.
TEST_F(GameSettings, AChangeKeepsTheUsersOwnLines) {
    struct Case {
        const char* name;
        std::string before;
        std::string after;  // with the language set to 3
    };
    const Case cases[] = {
        {"the file as written", "[Sunvault]\nlanguage=1\nrumble=1\nspeedrun_timer=0\n",
         "[Sunvault]\nlanguage=3\nrumble=1\nspeedrun_timer=0\n"},
        {"user lines and other sections",
         "# my notes\n[Other]\nfoo = 1\n\n[sunvault]\nLanguage=1\nextra=keep\n\n[Tail]\nbar=2\n",
         "# my notes\n[Other]\nfoo = 1\n\n[sunvault]\nlanguage=3\nextra=keep\nrumble=0\nspeedrun_timer=0\n\n"
         "[Tail]\nbar=2\n"},
        {"no section", "foo=1", "foo=1\n\n[Sunvault]\nlanguage=3\nrumble=0\nspeedrun_timer=0\n"},
        {"keys elsewhere, no section", "rumble=1\n[Other]\nlanguage=2\nspeedrun_timer=1\n\n",
         "rumble=1\n[Other]\nlanguage=3\nspeedrun_timer=1\n\n[Sunvault]\n"},
        {"every line of a key", "[Sunvault]\nlanguage=1\nlanguage=9\n  language=4\n",
         "[Sunvault]\nlanguage=3\nlanguage=3\n  language=4\nrumble=0\nspeedrun_timer=0\n"},
        {"CR LF file", "[Sunvault]\r\nlanguage=1\r\nnote=x\r\n",
         "[Sunvault]\nlanguage=3\nnote=x\nrumble=0\nspeedrun_timer=0\n"},
        {"section header with a comment", "[Sunvault] ; ours\nrumble=1\n[Next]\nk=v\n",
         "[Sunvault] ; ours\nrumble=1\nlanguage=3\nspeedrun_timer=0\n[Next]\nk=v\n"},
        {"empty file", "", "[Sunvault]\nlanguage=3\nrumble=0\nspeedrun_timer=0\n"},
        {"values written as stored", "[Sunvault]\nRUMBLE=2\nspeedrun_timer=-4\n",
         "[Sunvault]\nrumble=1\nspeedrun_timer=1\nlanguage=3\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::reset_policy_state();
        kvtest::write_text(ini(), c.before);
        install_from(dir.path());
        ASSERT_EQ(sunvault::ui_set("sunvault.language", 3), 1);
        EXPECT_EQ(kvtest::read_text(ini()), c.after);
    }
}

}  // namespace
