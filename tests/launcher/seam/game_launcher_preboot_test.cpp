#include <gtest/gtest.h>

#include "launcher/seam/game_launcher_preboot.h"
#include "src/runtime/session/run_options.h"

namespace {

TEST(GameLauncherPreboot, RemovesLauncherChoicesBeforeTheEndOfOptionsAndRunsTheSession) {
    const korvane::RunOptions record{};
    std::vector<std::string> args{"--launcher",   "--rom", "x.gba", "--no-launcher", "--skip-launcher",
                                  "--frames", "2", "--", "--no-launcher"};
    args.insert(args.begin(), "Sunvault");
    EXPECT_EQ(game_launcher_preboot(args, record), 0);
    EXPECT_EQ(args, (std::vector<std::string>{"Sunvault", "--rom", "x.gba", "--frames", "2", "--", "--no-launcher"}));

    std::vector<std::string> program_only{"--no-launcher"};
    EXPECT_EQ(game_launcher_preboot(program_only, record), 0);
    EXPECT_EQ(program_only.size(), 1u);
}

}  // namespace
