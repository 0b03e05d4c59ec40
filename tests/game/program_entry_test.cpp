// The program entry's pieces: the launch record's values, the program folder,
// the help request, the state-folder insertion and the argument array.
#include <gtest/gtest.h>

#include <cstring>

#include "game/program_entry.h"
#include "game/sunvault_launch_record.h"
#include "src/platform/paths.h"
#include "tests/support/test_support.h"

namespace {

TEST(LaunchRecord, HoldsTheGamesValues) {
    korvane::RunOptions r{};
    sunvault_fill_launch_record(r);
    EXPECT_STREQ(r.title, "Brindle and the Sunken Vault");
    EXPECT_STREQ(r.game_id, "brindle-sunken-vault-us");
    EXPECT_STREQ(r.region, "USA");
    EXPECT_STREQ(r.default_config, "game.toml");
    EXPECT_STREQ(r.default_save_path, "saves/sunvault_us.sav");
    EXPECT_STREQ(r.version, "0.1.0");
    EXPECT_EQ(r.fixed_view_max_width, 240);
    EXPECT_EQ(r.resize_view_max_width, 240);
    EXPECT_EQ(r.resize_view_max_height, 160);
    EXPECT_FLOAT_EQ(r.view_density, 0.3f);
    EXPECT_FLOAT_EQ(r.gyro_calibration, 1.0f);
    EXPECT_EQ(r.touch_pad_default, -1);
    EXPECT_TRUE(r.resizable_window && r.assist_tools && r.ambient_bars_default && r.assist_tools_default &&
                r.replay_capture_default);
    EXPECT_EQ(r.fast_boot_frames, 540u);
    EXPECT_EQ(r.fast_forward_multiplier_default, 4);
    EXPECT_EQ(r.state_slot_count, 9);
    EXPECT_EQ(r.rewind_seconds, 30);
    EXPECT_EQ(r.rewind_interval_frames, 15);
    EXPECT_FALSE(r.offer_fixed_wide_view || r.offer_resize_view || r.suspend_resume);
    EXPECT_EQ(std::strncmp(r.launcher_theme, "gba;background=#201010;", 23), 0);
    EXPECT_STREQ(r.display_name, "Sunvault");
    EXPECT_STREQ(r.icon_png, "assets/img/icon.png");
}

TEST(LaunchRecord, WideViewExperimentRaisesTheFixedView) {
    if (kvtest::in_child()) {
        korvane::RunOptions r{};
        sunvault_fill_launch_record(r);
        std::printf("width=%u\n", unsigned{r.fixed_view_max_width});
        return;
    }
    for (const auto& [value, width] : {std::pair<const char*, const char*>{"1", "width=284"}, {"1x", "width=284"},
                                       {"01", "width=240"}, {"yes", "width=240"}, {"", "width=240"}}) {
        const auto r = kvtest::run_test_in_child("LaunchRecord.WideViewExperimentRaisesTheFixedView",
                                                 {{"SUNVAULT_WS_EXPERIMENT", value}});
        EXPECT_NE(r.out.find(width), std::string::npos) << value;
    }
}

TEST(ProgramEntryParts, ProgramFolderIsTheFolderOfTheProgramElseTheExecutables) {
    // A name without a folder was found through PATH: its files lie beside
    // the executable, never in the working folder.
    const std::string executable_dir = korvane::platform::executable_dir();
    const struct {
        const char* program;
        std::string folder;
    } cases[] = {{"Sunvault", executable_dir}, {"", executable_dir}, {"/Sunvault", "/"}, {"a/b/Sunvault", "a/b"},
                 {"./Sunvault", "."}};
    for (const auto& c : cases) {
        const char* argv[] = {c.program, nullptr};
        EXPECT_EQ(sunvault_program_folder(1, argv), c.folder) << c.program;
    }
    EXPECT_EQ(sunvault_program_folder(0, nullptr), executable_dir);
}

TEST(ProgramEntryParts, HelpRequestIsAWholeArgumentAfterTheProgramName) {
    const char* help[] = {"Sunvault", "--rom", "x", "-h"};
    EXPECT_TRUE(sunvault_is_help_request(4, help));
    const char* program_only[] = {"--help"};
    EXPECT_FALSE(sunvault_is_help_request(1, program_only));
    const char* near[] = {"Sunvault", "-help", "-hx", "--helpme"};
    EXPECT_FALSE(sunvault_is_help_request(4, near));
}

TEST(ProgramEntryParts, StateFolderOptionIsInsertedAfterTheProgramName) {
    std::vector<std::string> args{"Sunvault", "--rom", "x"};
    sunvault_insert_state_dir(args);
    EXPECT_EQ(args, (std::vector<std::string>{"Sunvault", "--state-dir", "saves/states", "--rom", "x"}));

    std::vector<std::string> given{"Sunvault", "--rom", "--state-dir"};
    sunvault_insert_state_dir(given);
    EXPECT_EQ(given.size(), 3u);

    std::vector<std::string> prefixed{"Sunvault", "--state-dir=x"};
    sunvault_insert_state_dir(prefixed);
    EXPECT_EQ(prefixed.size(), 4u);
}

TEST(ProgramEntryParts, ArgumentArrayEndsWithANullEntry) {
    std::vector<std::string> args{"Sunvault", "--frames", "3"};
    std::vector<char*> argv = sunvault_argument_pointers(args);
    ASSERT_EQ(argv.size(), 4u);
    EXPECT_STREQ(argv[2], "3");
    EXPECT_EQ(argv[3], nullptr);
}

}  // namespace
