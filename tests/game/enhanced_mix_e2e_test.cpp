// The sound driver's re-render end to end: a test image with a small
// sample-mixing driver, run headless through the bridge and the forced
// interpreter. Its RAM routine reaches the enhanced mix through the dispatch
// observer, and the re-render, checked against what the driver's own mix
// plays on the FIFOs, takes their place.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/game/session_e2e.h"

namespace {

using e2e::Scratch;

constexpr char kArmed[] =
    "[audio] MP2K shadow mixer ARMED (verified-enhancement; reverts to hardware mix on divergence)\n";

struct Summary {
    bool found = false;
    double live_percent = 0, seconds = 0;
    unsigned long long ticks = 0, stale = 0, reverts = 0, unsupported = 0;
};

Summary exit_summary(const std::string& err) {
    Summary s;
    const size_t at = err.find("[audio] MP2K shadow (exit): ");
    if (at == std::string::npos) return s;
    s.found = std::sscanf(err.c_str() + at,
                          "[audio] MP2K shadow (exit): live %lf%% of %lf s, driver ticks %llu (stale %llu), "
                          "reverts %llu, unsupported waves %llu",
                          &s.live_percent, &s.seconds, &s.ticks, &s.stale, &s.reverts, &s.unsupported) == 6;
    return s;
}

TEST(EnhancedMixE2e, TheDriversRoutineDrivesTheReRenderOnBothPaths) {
    Scratch s;
    const std::vector<std::string> args = s.boot(kvtest::rom_path("runner_sound_driver"), {"--frames", "250"});
    for (const char* forced : {"0", "1"}) {
        SCOPED_TRACE(std::string("KORVANE_FORCE_INTERP=") + forced);
        const auto r = s.run(args, {{"KORVANE_AUDIO_SHADOW", "1"}, {"KORVANE_FORCE_INTERP", forced}});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NE(r.err.find(kArmed), std::string::npos) << r.err;
        const Summary sum = exit_summary(r.err);
        ASSERT_TRUE(sum.found) << r.err;
        EXPECT_GE(sum.seconds, 4.0);
        EXPECT_GT(sum.live_percent, 0.0) << "the self-check never trusted the re-render";
        EXPECT_GE(sum.ticks, 249u) << "one driver tick a frame";
        EXPECT_EQ(sum.stale, 0u);
        EXPECT_EQ(sum.reverts, 0u);
        EXPECT_EQ(sum.unsupported, 0u);
        EXPECT_EQ(r.err.find("DEGRADED"), std::string::npos);
    }
}

TEST(EnhancedMixE2e, SwitchedOffTheReRenderNeitherRunsNorSumsUp) {
    Scratch s;
    const auto r = s.run(s.boot(kvtest::rom_path("runner_sound_driver"), {"--frames", "30"}),
                         {{"KORVANE_AUDIO_SHADOW", "0"}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find("[audio] MP2K shadow"), std::string::npos) << r.err;
}

}  // namespace
