// The native GAX mixer in the program as users run it: a test image whose
// main loop calls a routine at the chunk routine's address once per frame
// reaches the mixer's hook on the bridge and through the forced interpreter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/game/session_e2e.h"

namespace {

TEST(GaxHookE2e, ChunkRoutineIsHookedOncePerFrameOnBothPaths) {
    e2e::Scratch s;
    const auto args = s.boot(kvtest::rom_path("gax_hook"), {"--frames", "30"});
    for (const char* forced : {"0", "1"}) {
        SCOPED_TRACE(std::string("KORVANE_FORCE_INTERP=") + forced);
        const kvtest::ChildResult r = s.run(args, {{"KORVANE_FORCE_INTERP", forced}});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const std::string summary = "[sunvault] native mixer (exit): chunk hooks ";
        const std::size_t at = r.err.find(summary);
        ASSERT_NE(at, std::string::npos) << r.err;
        char* rest = nullptr;
        const long hooks = std::strtol(r.err.c_str() + at + summary.size(), &rest, 10);
        EXPECT_EQ(std::string(rest).substr(0, 17), ", rendered 0.0 s,") << "the guest's own output plays";
        EXPECT_GT(hooks, 0);
        EXPECT_LE(hooks, 30);
    }
}

TEST(GaxHookE2e, CaptureFolderThatCannotBeWrittenKeepsTheExitCode) {
    e2e::Scratch s;
    const std::string capture = s.file("missing/cap");
    const kvtest::ChildResult r =
        s.run(s.boot(kvtest::rom_path("gax_hook"), {"--frames", "10"}), {{"SUNVAULT_GAX_WAV", capture}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(e2e::contains(r.err, "[sunvault] could not write the native mixer's captures at " + capture + "\n"))
        << r.err;
    EXPECT_TRUE(e2e::contains(r.err, ", verify chunks ")) << "a capture path switches verify on";
}

struct GaxExitSummary {
    bool found = false;
    unsigned long long hooks = 0;
    double rendered_seconds = 0, fallback_percent = 0;
};

GaxExitSummary gax_exit_summary(const std::string& err) {
    GaxExitSummary s;
    const std::size_t at = err.find("[sunvault] native mixer (exit): ");
    if (at == std::string::npos) return s;
    s.found = std::sscanf(err.c_str() + at,
                          "[sunvault] native mixer (exit): chunk hooks %llu, rendered %lf s, fallback %lf%%", &s.hooks,
                          &s.rendered_seconds, &s.fallback_percent) == 3;
    return s;
}

// With the enhanced mix on, the sound unit asks the mixer for every slot and
// the image's note plays natively: the exit summary counts it, and the
// native capture holds it after the limiter's warm-up. Switched off, the
// mixer is never asked.
TEST(GaxHookE2e, EnhancedMixPlaysTheNativeRenderOnBothPaths) {
    e2e::Scratch s;
    const auto args = s.boot(kvtest::rom_path("gax_hook"), {"--frames", "60"});
    for (const char* forced : {"0", "1"}) {
        SCOPED_TRACE(std::string("KORVANE_FORCE_INTERP=") + forced);
        const std::string capture = s.file(std::string("cap") + forced);
        const kvtest::ChildResult r = s.run(
            args, {{"KORVANE_AUDIO_SHADOW", "1"}, {"KORVANE_FORCE_INTERP", forced}, {"SUNVAULT_GAX_WAV", capture}});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const GaxExitSummary sum = gax_exit_summary(r.err);
        ASSERT_TRUE(sum.found) << r.err;
        EXPECT_GT(sum.rendered_seconds, 0.5) << r.err;
        EXPECT_LT(sum.fallback_percent, 100.0);

        const std::vector<u8> wav = kvtest::read_bytes(capture + "_native.wav");
        ASSERT_GT(wav.size(), 44u + 4u * 4096) << r.err;
        int loudest = 0;
        for (std::size_t i = 44 + 4 * 65; i + 1 < wav.size(); i += 2) {
            const int v = static_cast<std::int16_t>(wav[i] | wav[i + 1] << 8);
            loudest = std::max(loudest, std::abs(v));
        }
        EXPECT_GT(loudest, 256 * 20) << "the note peaks at 120, at volume 201/256";
    }
    const kvtest::ChildResult off =
        s.run(args, {{"KORVANE_AUDIO_SHADOW", "0"}, {"SUNVAULT_GAX_WAV", s.file("off")}});
    ASSERT_EQ(off.exit_code, 0) << off.err;
    const GaxExitSummary sum = gax_exit_summary(off.err);
    ASSERT_TRUE(sum.found) << off.err;
    EXPECT_GT(sum.hooks, 0u);
    EXPECT_EQ(sum.rendered_seconds, 0.0);
    EXPECT_FALSE(kvtest::file_exists(s.file("off") + "_native.wav"));
}

}  // namespace
