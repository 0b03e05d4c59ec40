#include <gtest/gtest.h>

#include "src/runtime/session/frame_traces.h"
#include "src/runtime/session/session_runner.h"

namespace {

using korvane::session_demo_keys;

TEST(DemoKeys, WalkPressesEachDirectionForThreeSecondsWithATap) {
    for (u64 f = 0; f < 180; ++f) {
        const u16 expected = f % 60 < 2 ? 0x3EE : 0x3EF;  // RIGHT, plus A on frames 0, 1, 60, 61, 120, 121
        EXPECT_EQ(session_demo_keys("walk", "", f), expected) << f;
    }
    EXPECT_EQ(session_demo_keys("walk", "", 185), 0x37F);  // DOWN
    EXPECT_EQ(session_demo_keys("walk", "", 540 + 5), 0x3BF);  // UP
}

TEST(DemoKeys, ButtonPatternBeforeTheCampaignAndForOtherModes) {
    EXPECT_EQ(session_demo_keys("anything", "", 0), 0x3F7);    // START
    EXPECT_EQ(session_demo_keys("anything", "", 6), 0x3FF);    // (f / 6) odd: nothing
    EXPECT_EQ(session_demo_keys("anything", "", 12), 0x3FE);   // A
    EXPECT_EQ(session_demo_keys("campaign", "", 8999), session_demo_keys("x", "", 8999));
    EXPECT_EQ(session_demo_keys("x", "", 9000), session_demo_keys("x", "", 9000 % 144));
}

TEST(DemoKeys, CampaignPatterns) {
    // g = f - 9000
    EXPECT_EQ(session_demo_keys("campaign-safe", "", 9000), 0x3ED);        // RIGHT + B
    EXPECT_EQ(session_demo_keys("campaign-safe", "", 9000 + 20), 0x3EC);   // RIGHT + B + A
    EXPECT_EQ(session_demo_keys("campaign-safe", "", 9000 + 55), 0x3EF);   // RIGHT
    EXPECT_EQ(session_demo_keys("campaign-traverse", "", 9000 + 80), 0x3ED);   // RIGHT + B
    EXPECT_EQ(session_demo_keys("campaign-traverse", "", 9000 + 74), 0x1EF);   // L + RIGHT
    EXPECT_EQ(session_demo_keys("campaign-combat", "", 9000 + 30), 0x1EE);     // L + RIGHT + A
    EXPECT_EQ(session_demo_keys("campaign-combat", "", 9000 + 53), 0x3EF);     // RIGHT
    EXPECT_EQ(session_demo_keys("campaign", "", 9000 + 200), 0x37F);           // DOWN
    EXPECT_EQ(session_demo_keys("campaign-clear", "", 14500), korvane::session_demo_strategy_keys(0, ""));
}

}  // namespace
