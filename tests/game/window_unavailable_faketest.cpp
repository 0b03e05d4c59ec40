// Sessions in a build that cannot show a window: an explicit window request
// is refused once the runtime is down, and an unbounded run without a window
// choice plays one headless frame instead.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/runtime/session/run_game.h"
#include "tests/game/session_e2e.h"

namespace {

struct RunResult {
    int code = -1;
    std::string out;
    std::string err;
};

// `args` as Scratch::boot makes them; the program entry's own options
// ("--no-launcher") do not reach run_game.
RunResult run_in_process(const e2e::Scratch& s, std::vector<std::string> args) {
    std::erase(args, std::string("--no-launcher"));
    args.insert(args.begin(), s.program());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    RunResult r;
    r.code = korvane::run_game(static_cast<int>(args.size()), argv.data(), korvane::RunOptions{});
    r.out = testing::internal::GetCapturedStdout();
    r.err = testing::internal::GetCapturedStderr();
    return r;
}

TEST(WindowUnavailable, ExplicitWindowIsRefusedAndUnboundedRunPlaysOneFrame) {
    const e2e::Scratch s;
    // The session writes its coverage files into the working folder.
    const kvtest::WorkingDir here(s.path());
    const std::string rom = kvtest::rom_path("runner_vblank_counter");

    const RunResult refused = run_in_process(s, s.boot(rom, {"--window"}));
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.err.find("[korvane:runtime] --window requested but there is no display to show it on\n"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(refused.out.find("bounded_"), std::string::npos);

    const RunResult headless = run_in_process(s, s.boot(rom));
    EXPECT_EQ(headless.code, 0) << headless.err;
    EXPECT_NE(headless.out.find("bounded_run start_frame=0 end_frame=1 "), std::string::npos) << headless.out;
}

}  // namespace
