// The path governor's choice between the default path and the forced
// interpreter, fed frame boundaries whose processor time, interpreted
// instructions and overlay state a scripted session makes up: each frame
// boundary takes the path the governor asked for at the one before (the
// session's loop changes paths between slices).
#include <gtest/gtest.h>

#include <vector>

#include "src/runtime/session/path_governor.h"

namespace {

using namespace korvane;

// What a frame costs on each path, and what the default path does in it.
struct Scripted {
    i64 default_ns = 1'000'000;
    i64 forced_ns = 1'000'000;
    u64 interpreted_per_frame = 2 * kPathInterpretedPerFrame;  // on the default path
    u64 bridge_runs_per_frame = 0;
    bool settled = true;
    u64 activations = 0;
};

struct Session {
    PathGovernor g;
    PathSample s;
    std::vector<u64> changes;  // frames at which the path changed

    explicit Session(bool alternate = false) { path_governor_start(g, 0, alternate); }

    // Runs one frame as `script` has it; true when the path changes after it.
    bool frame(const Scripted& script) {
        ++s.frame;
        s.cpu_ns += s.forced ? script.forced_ns : script.default_ns;
        if (!s.forced) s.interpreted += script.interpreted_per_frame;
        if (!s.forced) s.bridge_runs += script.bridge_runs_per_frame;
        s.settled = script.settled;
        s.activations = script.activations;
        const bool want = path_governor_frame(g, s);
        const bool changed = want != s.forced;
        if (changed) changes.push_back(s.frame);
        s.forced = want;
        return changed;
    }
    void run(u64 frames, const Scripted& script) {
        for (u64 i = 0; i < frames; ++i) frame(script);
    }
    // Runs frames until the path changes, at most `limit`; the frames run.
    u64 run_to_change(u64 limit, const Scripted& script) {
        for (u64 i = 1; i <= limit; ++i) {
            if (frame(script)) return i;
        }
        return limit;
    }
};

TEST(PathGovernor, KeepsTheDefaultPathWhereItInterpretsLittleOrIsUnsettled) {
    struct Case {
        const char* what;
        Scripted script;
    };
    const Case cases[] = {
        {"interprets little",
         {1'000'000, 100'000, kPathInterpretedPerFrame - 1, kPathBridgeRunsPerFrame - 1, true, 0}},
        {"a compile waits", {1'000'000, 100'000, 2 * kPathInterpretedPerFrame, 0, false, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Session session;
        session.run(5000, c.script);
        EXPECT_TRUE(session.changes.empty());
        EXPECT_FALSE(session.s.forced);
    }
    // An overlay made active in every window: each window has a new default path.
    Session session;
    Scripted script{1'000'000, 100'000, 2 * kPathInterpretedPerFrame, 0, true, 0};
    for (u64 frame = 0; frame < 5000; frame += 5) {
        ++script.activations;
        session.run(5, script);
    }
    EXPECT_TRUE(session.changes.empty());
}

TEST(PathGovernor, MovesToTheCheaperForcedInterpreterAndLooksAgainLessOften) {
    // Entering the bridge often puts the default path to the trial too.
    Session runs;
    EXPECT_EQ(runs.run_to_change(1000, {1'000'000, 800'000, 0, kPathBridgeRunsPerFrame, true, 0}),
              kPathWarmFrames + kPathWindowFrames);
    Session session;
    const Scripted forced_cheaper{1'000'000, 800'000};
    session.run(kPathWarmFrames + 3 * kPathWindowFrames, forced_cheaper);
    // Warmed up, one window measured on the default path, then the trial: kept.
    ASSERT_EQ(session.changes.size(), 1u);
    EXPECT_EQ(session.changes[0], kPathWarmFrames + kPathWindowFrames);
    EXPECT_TRUE(session.s.forced);
    // The reviews: a window of the forced interpreter, a trial of the default
    // path that changes nothing, each review twice as late as the one before,
    // until kPathReviewLimit.
    session.run(40'000, forced_cheaper);
    ASSERT_GE(session.changes.size(), 5u);
    EXPECT_TRUE(session.s.forced || session.changes.size() % 2 == 0);
    std::vector<u64> gaps;
    for (size_t i = 3; i < session.changes.size(); i += 2) gaps.push_back(session.changes[i] - session.changes[i - 2]);
    for (size_t i = 1; i < gaps.size(); ++i) EXPECT_GE(gaps[i], gaps[i - 1]) << i;
    EXPECT_LE(gaps.back(), kPathReviewLimit + 3 * kPathWindowFrames);
    EXPECT_GT(gaps.back(), kPathReviewLimit);
}

TEST(PathGovernor, ComesBackToTheDefaultPathOnceItIsCheaper) {
    Session session;
    const Scripted forced_cheaper{1'000'000, 800'000};
    session.run_to_change(1000, forced_cheaper);
    session.run(2 * kPathWindowFrames, forced_cheaper);  // the trial, kept
    ASSERT_EQ(session.changes.size(), 1u);
    ASSERT_TRUE(session.s.forced);
    // The program moves on: the default path is now the cheaper one, and the
    // first review (a window of the forced interpreter after
    // kPathReviewFrames, then the trial) finds it so.
    const Scripted default_cheaper{500'000, 800'000};
    const u64 review = session.run_to_change(5000, default_cheaper);
    EXPECT_GE(review, kPathReviewFrames);
    EXPECT_LE(review, kPathReviewFrames + 2 * kPathWindowFrames);
    session.run(2 * kPathWindowFrames, default_cheaper);
    EXPECT_FALSE(session.s.forced);
    ASSERT_EQ(session.changes.size(), 2u);
    // There, while it interprets much, the forced interpreter is tried again
    // after each review, one window each time, each review twice as late.
    session.run(20'000, default_cheaper);
    ASSERT_GE(session.changes.size(), 6u);
    for (size_t i = 2; i + 1 < session.changes.size(); i += 2) {
        EXPECT_EQ(session.changes[i + 1] - session.changes[i], kPathWindowFrames + 1) << i;
    }
    EXPECT_GT(session.changes[6] - session.changes[5], session.changes[4] - session.changes[3]);
}

TEST(PathGovernor, ATrialWithinTheMarginChangesNothing) {
    Session session;
    const Scripted nearly{1'000'000, static_cast<i64>(1'000'000 * (1.0 - kPathMargin / 2))};
    const u64 first = session.run_to_change(1000, nearly);
    EXPECT_EQ(first, kPathWarmFrames + kPathWindowFrames);
    // Tried for one window (from the first frame after the change) and left.
    EXPECT_EQ(session.run_to_change(1000, nearly), kPathWindowFrames + 1);
    EXPECT_FALSE(session.s.forced);
    // The next trial waits twice kPathReviewFrames, then a window.
    EXPECT_EQ(session.run_to_change(5000, nearly), 2 * kPathReviewFrames + kPathWindowFrames);
}

TEST(PathGovernor, TheDefaultPathsTrialWaitsForItToSettle) {
    Session session;
    session.run_to_change(1000, {1'000'000, 800'000});
    session.run(2 * kPathWindowFrames, {1'000'000, 800'000});
    ASSERT_TRUE(session.s.forced);
    session.run_to_change(5000, {500'000, 800'000});
    ASSERT_EQ(session.changes.size(), 2u);  // the default path's trial began
    // What the forced interpreter reached compiles: dearer while it does,
    // and not measured until it settled.
    session.run(4 * kPathWindowFrames, {2'000'000, 800'000, 2 * kPathInterpretedPerFrame, 0, false, 0});
    EXPECT_FALSE(session.s.forced);
    session.run(2 * kPathWindowFrames, {500'000, 800'000});
    EXPECT_FALSE(session.s.forced);
    EXPECT_EQ(session.changes.size(), 2u);
    // Unsettled for good, it is measured all the same after
    // kPathSettleWindows windows.
    Session stuck;
    stuck.run_to_change(1000, {1'000'000, 800'000});
    stuck.run(2 * kPathWindowFrames, {1'000'000, 800'000});
    stuck.run_to_change(5000, {1'000'000, 800'000});
    EXPECT_EQ(stuck.run_to_change(5000, {2'000'000, 800'000, 0, 0, false, 0}),
              kPathSettleWindows * kPathWindowFrames + 1);
    EXPECT_TRUE(stuck.s.forced);
}

TEST(PathGovernor, AWindowStartsAgainWhenTheFramesGoBack) {
    Session session;
    session.run(kPathWarmFrames + kPathWindowFrames / 2, {1'000'000, 800'000});
    // A state load: the frame counter and the processor time as they were
    // long before.
    session.s.frame = 1;
    session.s.cpu_ns = 0;
    // The window begins again at the first frame after the load.
    EXPECT_EQ(session.run_to_change(1000, {1'000'000, 800'000}), kPathWindowFrames + 1);
}

TEST(PathGovernor, AlternatingPathsTakeTurnsWhateverTheyCost) {
    Session session(true);
    session.run(10 * kPathAlternateFrames, {1'000'000, 5'000'000, 0, 0, false, 0});
    ASSERT_EQ(session.changes.size(), 10u);
    for (size_t i = 0; i < session.changes.size(); ++i) EXPECT_EQ(session.changes[i], (i + 1) * kPathAlternateFrames);
}

}  // namespace
