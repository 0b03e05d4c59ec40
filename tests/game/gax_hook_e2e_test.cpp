// The native GAX mixer in the program as users run it: a test image whose
// main loop calls a routine at the chunk routine's address once per frame
// reaches the mixer's hook on the bridge and through the forced interpreter.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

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

}  // namespace
