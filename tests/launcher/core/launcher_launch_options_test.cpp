// The launcher's own switches taken out of an argument list, the skip rule
// and the game's version text.
#include "launcher/core/launcher_launch_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct ArgsCase {
    const char* name;
    std::vector<const char*> args;  // as counted; a null may stand among them
    std::vector<const char*> kept;  // expected afterwards, as counted
    int result;
};

TEST(LauncherLaunchOptions, SwitchesLeaveTheArgumentList) {
    const ArgsCase cases[] = {
        {"last switch wins", {"game", "--no-launcher", "--launcher", "x"}, {"game", "x"}, 1},
        {"skip spellings", {"game", "--launcher", "--skip-launcher"}, {"game"}, 2},
        {"after the end of options", {"game", "--", "--launcher"}, {"game", "--", "--launcher"}, 0},
        {"program name never examined", {"--launcher", "--rom", "a.gba"}, {"--launcher", "--rom", "a.gba"}, 0},
        {"null among the counted entries", {"game", "--launcher", nullptr, "x"}, {"game", "--launcher", nullptr, "x"}, 0},
    };
    for (const ArgsCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char*> argv;
        std::vector<std::string> storage(c.args.size());
        for (std::size_t i = 0; i < c.args.size(); ++i) {
            if (c.args[i] == nullptr) {
                argv.push_back(nullptr);
                continue;
            }
            storage[i] = c.args[i];
            argv.push_back(storage[i].data());
        }
        argv.push_back(nullptr);
        const std::vector<char*> before = argv;
        int argc = static_cast<int>(c.args.size());
        EXPECT_EQ(recomp_launcher_parse_cli_args(&argc, argv.data()), c.result);
        ASSERT_EQ(argc, static_cast<int>(c.kept.size()));
        for (int i = 0; i < argc; ++i) {
            EXPECT_STREQ(argv[i], c.kept[i]) << "argument " << i;
        }
        EXPECT_EQ(argv[argc], nullptr);
        if (c.result == 0 && c.kept.size() == c.args.size()) {
            EXPECT_EQ(argv, before);  // not even reordered
        }
    }
    int argc = 0;
    char* none[] = {nullptr};
    EXPECT_EQ(recomp_launcher_parse_cli_args(&argc, none), 0);
    EXPECT_EQ(recomp_launcher_parse_cli_args(nullptr, none), 0);
}

TEST(LauncherLaunchOptions, SkipRule) {
    // (switch result, saved skip) -> skip
    const int table[][3] = {{0, 0, 0}, {0, 1, 1}, {1, 0, 0}, {1, 1, 0}, {2, 0, 1}, {2, 1, 1}};
    for (const auto& row : table) {
        EXPECT_EQ(recomp_launcher_cli_should_skip(row[0], row[1]), row[2]) << row[0] << "," << row[1];
    }
}

TEST(LauncherLaunchOptions, VersionTextIsKeptUpTo127Bytes) {
    // Other tests in this process may have named a version: start from none.
    EXPECT_EQ(recomp_launcher_set_game_version(nullptr), 0u);
    EXPECT_STREQ(recomp_launcher_get_game_version(), "");
    const std::string long_version(200, 'v');
    EXPECT_EQ(recomp_launcher_set_game_version(long_version.c_str()), 127u);
    EXPECT_EQ(std::string(recomp_launcher_get_game_version()), long_version.substr(0, 127));
    EXPECT_EQ(recomp_launcher_set_game_version("1.0.2"), 5u);
    EXPECT_STREQ(recomp_launcher_get_game_version(), "1.0.2");
    EXPECT_EQ(recomp_launcher_set_game_version(nullptr), 0u);
    EXPECT_STREQ(recomp_launcher_get_game_version(), "");
}

}  // namespace
