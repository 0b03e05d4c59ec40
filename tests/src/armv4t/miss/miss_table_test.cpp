// The fatal stops: message, crash log, and the last self-heal outputs.
#include <gtest/gtest.h>

#include <string>

#include "src/armv4t/miss/miss_table.h"
#include "src/armv4t/miss/self_heal.h"
#include "tests/support/test_support.h"

namespace {

TEST(MissTableTest, SortedMissesFollowAddressOrder) {
    korvane::self_heal_reset();
    g_misses[0x08000300] = {1, 2, 0};
    g_misses[0x00000100] = {0, 1, 1};
    const auto sorted = sorted_misses();
    ASSERT_EQ(sorted.size(), 2u);
    EXPECT_EQ(sorted[0].pc, 0x100u);
    EXPECT_EQ(sorted[1].pc, 0x08000300u);
    EXPECT_EQ(sorted[1].thumb, 1);
    EXPECT_EQ(sorted[1].count, 2u);
    korvane::self_heal_reset();
}

TEST(FatalAbortTest, AppendsToTheCrashLogAndWritesTheAbortPhase) {
    kvtest::TempDir dir;
    const std::string log = dir.file("crash.log");
    const std::string cov = dir.file("c.json");
    const auto stop = [&](const char* why) {
        korvane::set_crash_log_path(log);
        korvane::self_heal_reset();
        g_misses[0x08000100] = {1, 3, 0};
        g_misses[0x03000000] = {0, 1, 0};
        korvane::self_heal_set_persist_paths(nullptr, cov.c_str());
        fatal_abort("runtime_arm: %s at pc=0x%08X\n", why, 0x08000100u);
    };
    EXPECT_DEATH(stop("first"), "runtime_arm: first at pc=0x08000100\n");
    EXPECT_DEATH(stop("second"), "runtime_arm: second at pc=0x08000100\n");

    const std::string block =
        "session dispatch misses: 2 distinct PCs\n  pc=0x03000000 (arm) count=1\n  pc=0x08000100 (thumb) count=3\n\n";
    EXPECT_EQ(kvtest::read_text(log), "runtime_arm: first at pc=0x08000100\n" + block +
                                          "runtime_arm: second at pc=0x08000100\n" + block);
    EXPECT_NE(kvtest::read_text(cov).find("\"phase\":\"abort\""), std::string::npos);
}

TEST(FatalAbortTest, StrictRejectionWritesNoCrashLog) {
    kvtest::TempDir dir;
    const std::string log = dir.file("crash.log");
    EXPECT_DEATH(
        {
            korvane::set_crash_log_path(log);
            reject_strict_interpreter(0x08000120, "forced");
        },
        "runtime_arm: STRICT_STATIC forced interpreter execution for pc=0x08000120 is forbidden; use verified AOT "
        "coverage\\.");
    EXPECT_FALSE(kvtest::file_exists(log));
}

}  // namespace
