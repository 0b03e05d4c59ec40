// The dispatch miss: records, notices, trace requests, one-shot RAM dumps,
// the bridge fallback and strict mode.
#include <gtest/gtest.h>

#include <string>

#include "src/armv4t/miss/dispatch_miss.h"
#include "src/armv4t/miss/miss_table.h"
#include "tests/src/armv4t/miss/guest_fixture.h"
#include "tests/support/test_support.h"

namespace {

using namespace misstest;

using misstest::kCode;

class DispatchMissTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        put_arm(kCode, {arm::mov_imm(0, 5), arm::kBxLr});
        put_thumb(0x03000200, {thumb::mov_imm(1, 9), thumb::kBxLr});
        g_cpu.R[14] = 0x03000400;
    }
    void TearDown() override {
        korvane::self_heal_set_persist_paths(nullptr, nullptr);
        GuestFixture::TearDown();
    }

    int miss(u32 target, bool thumb) {
        g_cpu.cpsr = thumb ? (g_cpu.cpsr | CPSR_T_BIT) : (g_cpu.cpsr & ~CPSR_T_BIT);
        return runtime_dispatch_miss(target);
    }
};

TEST_F(DispatchMissTest, RecordsTheMissAndBridgesTheCode) {
    EXPECT_EQ(miss(kCode, false), 1);
    EXPECT_EQ(g_cpu.R[0], 5u);
    EXPECT_EQ(g_cpu.R[15], 0x03000400u);
    ASSERT_EQ(g_misses.size(), 1u);
    EXPECT_EQ(g_misses[kCode].count, 1u);
    EXPECT_EQ(g_misses[kCode].thumb, 0);

    g_cpu.R[14] = 0x03000401;
    EXPECT_EQ(miss(0x03000201, true), 1);
    EXPECT_EQ(g_cpu.R[1], 9u);
    EXPECT_EQ(g_misses[0x03000200].thumb, 1) << "bit 0 of the target is dropped, the mode comes from CPSR";

    miss(kCode, false);
    EXPECT_EQ(g_misses[kCode].count, 2u);
}

TEST_F(DispatchMissTest, AMissInTheOtherModeKeepsOneRecord) {
    put_thumb(kCode + 8, {thumb::kBxLr});
    miss(kCode, false);
    g_cpu.R[14] = 0x03000400;
    put_thumb(kCode, {thumb::kBxLr});
    miss(kCode, true);
    ASSERT_EQ(g_misses.size(), 1u);
    EXPECT_EQ(g_misses[kCode].thumb, 1);
    EXPECT_EQ(g_misses[kCode].count, 2u);
}

TEST_F(DispatchMissTest, OnlyTheFirstMissAtAnAddressPersistsAndSpeaks) {
    kvtest::TempDir dir;
    const std::string cov = dir.file("c.json");
    korvane::self_heal_set_persist_paths(nullptr, cov.c_str());
    set_env("KORVANE_SELFHEAL_VERBOSE", "1");

    testing::internal::CaptureStderr();
    miss(kCode, false);
    const std::string first = testing::internal::GetCapturedStderr();
    EXPECT_NE(first.find("runtime_arm: SELF-HEAL dispatch miss for pc=0x03000100 (arm) - no generated function; "
                         "bridging through the interpreter and recording for a TOML proposal (Stage-1 "
                         "self-healing; NOT fully static). Merge the proposal into game.toml and regenerate.\n"),
              std::string::npos)
        << first;
    EXPECT_EQ(first.find("self_heal: NOT_STATIC"), std::string::npos);
    EXPECT_NE(kvtest::read_text(cov).find("\"pc\":\"0x03000100\""), std::string::npos);

    std::remove(cov.c_str());
    testing::internal::CaptureStderr();
    miss(kCode, false);
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("SELF-HEAL dispatch miss"), std::string::npos);
    EXPECT_FALSE(kvtest::file_exists(cov)) << "a repeated miss does not rewrite the outputs";
}

TEST_F(DispatchMissTest, QuietNoticeComesOncePerProcess) {
    if (kvtest::in_child()) {
        miss(kCode, false);
        g_cpu.R[14] = 0x03000400;
        put_arm(kCode + 0x40, {arm::kBxLr});
        miss(kCode + 0x40, false);
        return;
    }
    const auto child = kvtest::run_test_in_child("DispatchMissTest.QuietNoticeComesOncePerProcess", {});
    EXPECT_EQ(child.exit_code, 0) << child.err;
    const std::string notice =
        "self_heal: NOT_STATIC; missing static coverage detected; interpreter bridge active, recording a TOML "
        "proposal. Set KORVANE_SELFHEAL_VERBOSE=1 for per-PC diagnostics.\n";
    EXPECT_NE(child.err.find(notice), std::string::npos) << child.err;
    EXPECT_EQ(child.err.find(notice), child.err.rfind(notice));
}

TEST_F(DispatchMissTest, TraceRequestMatchesOneOrTheAddress) {
    struct Case {
        const char* value;
        bool dumps;
    };
    const Case cases[] = {{"1", true}, {"0x03000100", true}, {"50331904", true}, {"0", false},
                          {"10", false}, {"0x03000104", false}, {"", false},    {"yes", false}};
    for (const Case& c : cases) {
        korvane::self_heal_reset();
        set_env("KORVANE_TRACE_ON_DISPATCH_MISS", c.value);
        testing::internal::CaptureStderr();
        miss(kCode, false);
        g_cpu.R[14] = 0x03000400;
        miss(kCode, false);  // a repeated miss never dumps
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string line = "runtime_trace: dispatch-miss trace for pc=0x03000100\n";
        EXPECT_EQ(err.find(line) != std::string::npos, c.dumps) << c.value;
        EXPECT_EQ(err.find(line), err.rfind(line)) << c.value;
    }
}

TEST_F(DispatchMissTest, RamDumpsAreWrittenOncePerRegion) {
    if (!kvtest::in_child()) {
        const auto child = kvtest::run_test_in_child("DispatchMissTest.RamDumpsAreWrittenOncePerRegion", {});
        EXPECT_EQ(child.exit_code, 0) << child.out << child.err;
        return;
    }
    kvtest::TempDir dir;
    const std::string ewram = dir.file("ewram.bin");
    const std::string iwram = dir.file("iwram.bin");
    for (const u32 pc : {0x02000100u, 0x02000200u}) {
        std::memcpy(&bus_->ewram[pc & 0x3FFFF], &arm::kBxLr, 4);
    }
    bus_->ewram[0x3FFFF] = 0xA5;

    set_env("KORVANE_MISS_EWRAM_DUMP", dir.file("missing/ewram.bin"));
    miss(0x02000100, false);
    g_cpu.R[14] = 0x03000400;
    set_env("KORVANE_MISS_EWRAM_DUMP", ewram);
    set_env("KORVANE_MISS_IWRAM_DUMP", iwram);
    testing::internal::CaptureStderr();
    miss(0x02000100, false);  // a file that failed to open is tried again at the next miss
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "runtime_arm: captured live EWRAM at RAM dispatch miss pc=0x02000100 path=\"" + ewram + "\"\n"),
              std::string::npos);
    const auto bytes = kvtest::read_bytes(ewram);
    ASSERT_EQ(bytes.size(), 262144u);
    EXPECT_EQ(bytes.back(), 0xA5);

    std::remove(ewram.c_str());
    g_cpu.R[14] = 0x03000400;
    miss(0x02000200, false);
    EXPECT_FALSE(kvtest::file_exists(ewram));

    g_cpu.R[14] = 0x03000400;
    miss(kCode, false);
    EXPECT_EQ(kvtest::read_bytes(iwram).size(), 32768u);
}

TEST_F(DispatchMissTest, StrictStaticModeMakesAMissFatal) {
    set_env("KORVANE_STRICT_STATIC", "1");
    EXPECT_DEATH(miss(0x08000201, true),
                 "runtime_arm: STRICT_STATIC dispatch miss for pc=0x08000200 \\(thumb\\) \u2014 interpreter and "
                 "overlay fallback are disabled\\.");
}

}  // namespace
