// The sound driver's re-render end to end: a test image with a small
// sample-mixing driver, run headless through the bridge and the forced
// interpreter by a program whose launch record has no native mixer (Sunvault's
// own would take the re-render's place). Its RAM routine reaches the enhanced
// mix through the dispatch observer, and the re-render, checked against what
// the driver's own mix plays on the FIFOs, takes their place.
#include <gtest/gtest.h>

#include <algorithm>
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
    Scratch s(KV_PLAIN_RUNNER_DRIVER);
    const std::vector<std::string> args =
        s.runner_boot(kvtest::rom_path("runner_sound_driver"), {"--frames", "250"});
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
    Scratch s(KV_PLAIN_RUNNER_DRIVER);
    const auto r = s.run(s.runner_boot(kvtest::rom_path("runner_sound_driver"), {"--frames", "30"}),
                         {{"KORVANE_AUDIO_SHADOW", "0"}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find("[audio] MP2K shadow"), std::string::npos) << r.err;
}

// A launch record with a native mixer of its own (a recording stand-in): the
// runner hands it the hook addresses' driver ticks at every rate and asks it
// for every slot while the enhanced mix is on; the re-render stays silent.
TEST(EnhancedMixE2e, ALaunchRecordsNativeMixerTakesTheReRendersPlace) {
    struct Case {
        const char* shadow;
        const char* forced;
        bool plays;
    };
    const Case cases[] = {{"1", "0", true}, {"1", "1", true}, {"0", "0", false}};
    Scratch s(KV_SOUND_SOURCE_DRIVER);
    std::vector<std::string> args = s.boot(kvtest::rom_path("runner_sound_driver"), {"--frames", "30"});
    args.erase(std::find(args.begin(), args.end(), "--no-launcher"));  // the driver is the runner alone
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("KORVANE_AUDIO_SHADOW=") + c.shadow + " KORVANE_FORCE_INTERP=" + c.forced);
        const auto r = s.run(args, {{"KORVANE_AUDIO_SHADOW", c.shadow}, {"KORVANE_FORCE_INTERP", c.forced}});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        unsigned long long hooks = 0, renders = 0;
        int resets = -1;
        const size_t at = r.err.find("recording mixer (exit): ");
        ASSERT_NE(at, std::string::npos) << r.err;
        ASSERT_EQ(std::sscanf(r.err.c_str() + at, "recording mixer (exit): hooks %llu renders %llu resets %d", &hooks,
                              &renders, &resets),
                  3);
        EXPECT_GE(hooks, 29u) << "one driver tick a frame";
        if (c.plays) EXPECT_GE(renders, 29u * 1097) << "every slot at 65536 Hz";
        else EXPECT_EQ(renders, 0u);
        EXPECT_EQ(resets, 0) << "switched on by the runner, not the player";
        EXPECT_EQ(r.err.find("[audio] MP2K shadow (exit)"), std::string::npos);
    }
}

}  // namespace
