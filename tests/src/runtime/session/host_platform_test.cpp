/*
 * Checks when FramePacer lets a frame through and where it puts the next deadline, how read_file
 * reports what it cannot read, and what the mobile hooks answer on the desktop. The pacer cases
 * run on FakeTime, whose static counters are zeroed and installed as the platform clocks before
 * each case, so a wait ends at an exact nanosecond. A case sets the clock, waits, then compares
 * the clock with the pacer's deadline.
 */
#include "src/runtime/session/host_platform.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "src/platform/clock.h"
#include "tests/support/test_support.h"

namespace {

using korvane::FramePacer;
namespace platform = korvane::platform;

// A clock that only moves when the pacer sleeps or yields. Each sleep
// oversleeps by `late_ns`.
struct FakeTime {
    static inline i64 now = 0;
    static inline i64 late_ns = 0;
    static inline int sleeps = 0;
    static i64 steady() { return now; }
    static i64 wall() { return now; }
    static void sleep(i64 ns) {
        ++sleeps;
        now += ns + late_ns;
    }
    // Time has to move here too, or a loop that yields until its deadline would never end.
    static void yield() { now += 1; }
};

class PacerTest : public ::testing::Test {
protected:
    void SetUp() override {
        FakeTime::now = 0;
        FakeTime::late_ns = 0;
        FakeTime::sleeps = 0;
        platform::set_clocks(&clocks_);
    }
    // Runs before the fixture is destroyed, so the platform is not left with a pointer to a dead
    // clocks_.
    void TearDown() override { platform::set_clocks(nullptr); }

    const platform::Clocks clocks_{FakeTime::steady, FakeTime::wall, FakeTime::sleep, FakeTime::yield};
};

// Nanoseconds per frame: 1e9 / 59.72750056960583 is about 16742706.3.
constexpr i64 kGbaPeriod = 16742706;

TEST_F(PacerTest, PeriodFromRate) {
    // A rate of zero or below falls back to this period. For 60, 1e9 / 60 is 16666666.67 and comes
    // out as 16666667: the period is rounded, not cut off.
    EXPECT_EQ(FramePacer(0).period_ns, kGbaPeriod);
    EXPECT_EQ(FramePacer(-5).period_ns, kGbaPeriod);
    EXPECT_EQ(FramePacer(60).period_ns, 16666667);
    EXPECT_EQ(FramePacer(59.72750056960583).period_ns, kGbaPeriod);
}

TEST_F(PacerTest, RegularCadence) {
    FramePacer p(0);
    EXPECT_EQ(p.deadline_ns, kGbaPeriod);
    p.wait_for_next_frame(1);
    EXPECT_EQ(FakeTime::now, kGbaPeriod);
    EXPECT_EQ(p.deadline_ns, 2 * kGbaPeriod);
    EXPECT_FALSE(p.behind);
}

// A wait that finds its frame due already says the session is behind; the
// next one that waits says it is not.
TEST_F(PacerTest, BehindWhenTheFrameIsDueAlready) {
    FramePacer p(0);
    FakeTime::now = kGbaPeriod;
    p.wait_for_next_frame(1);
    EXPECT_TRUE(p.behind);
    FakeTime::now = 2 * kGbaPeriod + 1;
    p.wait_for_next_frame(1);
    EXPECT_TRUE(p.behind);
    p.wait_for_next_frame(1);
    EXPECT_FALSE(p.behind);
}

TEST_F(PacerTest, CatchUpIsCappedAtFifteenPeriods) {
    FramePacer p(0);
    // The first deadline is one period away and at most 15 more are added for the 20 frames asked,
    // so the wait ends at 16 periods.
    p.wait_for_next_frame(20);
    EXPECT_EQ(FakeTime::now, 16 * kGbaPeriod);
    EXPECT_EQ(p.deadline_ns, 17 * kGbaPeriod);
}

TEST_F(PacerTest, MoreThanOnePeriodLateReanchorsWithoutWaiting) {
    FramePacer p(0);
    // The deadline was at one period, so this is one period and 1 ns late. Moving it on by one
    // period would leave it in the past; counting from now gives 3 periods + 1.
    FakeTime::now = 2 * kGbaPeriod + 1;
    p.wait_for_next_frame(1);
    EXPECT_EQ(FakeTime::sleeps, 0);
    EXPECT_EQ(FakeTime::now, 2 * kGbaPeriod + 1);
    EXPECT_EQ(p.deadline_ns, 3 * kGbaPeriod + 1);
}

TEST_F(PacerTest, LateWakeRules) {
    {
        FramePacer p(0);
        FakeTime::late_ns = 2'000'000;  // more than 1.5 ms late: next frame from the wake-up
        p.wait_for_next_frame(1);
        EXPECT_EQ(p.deadline_ns, FakeTime::now + kGbaPeriod);
    }
    {
        // The clock goes back before the pacer is built, as the constructor takes its first
        // deadline from the current time.
        FakeTime::now = 0;
        FramePacer p(0);
        FakeTime::late_ns = 1'000'000;  // 1 ms late: the regular cadence holds
        p.wait_for_next_frame(1);
        EXPECT_EQ(p.deadline_ns, 2 * kGbaPeriod);
    }
}

TEST_F(PacerTest, UncappedNeverWaits) {
    FramePacer p(0);
    p.uncapped = true;
    FakeTime::now = 123;
    p.wait_for_next_frame(1);
    p.wait_for_next_frame(5);
    EXPECT_EQ(FakeTime::sleeps, 0);
    EXPECT_EQ(FakeTime::now, 123);
    EXPECT_EQ(p.deadline_ns, 123);
}

// The whole-file read as a vector of its bytes.
std::vector<u8> read_bytes(const std::string& path, std::string* error,
                           std::uint64_t max_bytes = std::numeric_limits<std::uint64_t>::max()) {
    // The result of read_file is not looked at: callers tell a failed read from an empty file by
    // the error text.
    korvane::platform::FileBytes bytes;
    korvane::read_file(path, &bytes, error, max_bytes);
    return std::vector<u8>(bytes.begin(), bytes.end());
}

TEST(ReadFile, WholeFileMissingFileAndCap) {
    kvtest::TempDir dir;
    kvtest::write_bytes(dir.file("a.bin"), {1, 2, 3, 4, 5});
    std::string error;
    EXPECT_EQ(read_bytes(dir.file("a.bin"), &error), (std::vector<u8>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(error.empty());

    const std::string missing = dir.file("missing.bin");
    EXPECT_TRUE(read_bytes(missing, &error).empty());
    EXPECT_EQ(error, "open failed: " + missing);
    EXPECT_TRUE(read_bytes(missing, nullptr).empty());

    // A pipe with no writer and a folder are refused at once.
    const std::string pipe = dir.file("pipe");
    // Opening a pipe for reading normally blocks until a writer comes, so a read that did not
    // refuse it could hang here.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_TRUE(read_bytes(pipe, &error).empty());
    EXPECT_EQ(error, pipe + ": not a regular file");
    EXPECT_TRUE(read_bytes(dir.path(), &error).empty());
    EXPECT_EQ(error, dir.path() + ": is a folder");

    // Five bytes against a cap of 4: the read is refused whole, not cut to the first four.
    EXPECT_TRUE(read_bytes(dir.file("a.bin"), &error, 4).empty());
    EXPECT_EQ(error, "file too large: " + dir.file("a.bin"));

    kvtest::write_bytes(dir.file("empty.bin"), {});
    error.clear();
    EXPECT_TRUE(read_bytes(dir.file("empty.bin"), &error).empty());
    EXPECT_TRUE(error.empty());
}

TEST(MobileHooks, InertOnTheDesktop) {
    int local = 0;
    korvane::host_stack_guard_arm_current(2u << 20);
    EXPECT_FALSE(korvane::mobile_stack_over_budget(&local));
    EXPECT_FALSE(korvane::host_stack_critically_low(&local));
    std::vector<std::string> args{"x"};
    EXPECT_EQ(korvane::mobile_prepare_process(args, {}), 0);
    // The callback gets argc 2 and returns 42, which must come back unchanged.
    EXPECT_EQ(korvane::mobile_run_with_stack([](int argc, char**) { return argc + 40; }, 2, nullptr, 1 << 20), 42);
}

}  // namespace
