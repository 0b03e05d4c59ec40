// A session at a higher internal resolution, end to end: a driver whose
// launch record enables it runs a rotated affine BG2 headless.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "tests/game/session_e2e.h"

namespace {

using e2e::contains;

using e2e::png_size;

TEST(HighResolutionSession, Mode1RunDumpsTheDoubledPictureOnBridgeAndInterpreter) {
    e2e::Scratch s(KV_HIRES_DRIVER);
    const std::string rom = kvtest::rom_path("runner_mode1");
    // The driver is the session runner alone: no launcher to skip.
    const auto args = [&](const char* png) {
        std::vector<std::string> a = s.boot(rom, {"--frames", "20", "--internal-resolution", "2", "--dump-png", png});
        a.erase(std::find(a.begin(), a.end(), "--no-launcher"));
        return a;
    };
    const auto bridge = s.run(args("bridge.png"));
    ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
    const auto forced = s.run(args("forced.png"), {{"KORVANE_FORCE_INTERP", "1"}});
    ASSERT_EQ(forced.exit_code, 0) << forced.err;
    for (const auto* r : {&bridge, &forced}) {
        EXPECT_TRUE(contains(r->out, "presentation scale=2 effective=480x320 complete_frames=")) << r->out;
        EXPECT_FALSE(contains(r->out, "affine_lines=0 ")) << r->out;
    }
    EXPECT_EQ(png_size(s.file("bridge.png")), std::make_pair(480u, 320u));
    EXPECT_EQ(kvtest::read_bytes(s.file("bridge.png")), kvtest::read_bytes(s.file("forced.png")));

    // Without the driver's filter the game's own record refuses it.
    e2e::Scratch game;
    const auto refused = game.run(game.boot(rom, {"--frames", "5", "--internal-resolution", "2"}));
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_TRUE(contains(refused.err, "This game has not enabled higher internal resolution.")) << refused.err;
}

}  // namespace
