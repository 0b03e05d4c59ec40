#include "machine/core/mmio_capture.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "machine/audio/gba_audio.h"
#include "machine/core/gba_io.h"
#include "src/platform/env.h"
#include "src/runtime/core/runtime_arm.h"
#include "tests/support/test_support.h"

namespace gba {
namespace {

// The switch is read once per process, so each case runs in a child with its
// own environment; the parent only starts the child and checks its exit.
void run_in_child(const char* test, const std::map<std::string, std::string>& env) {
    kvtest::ChildResult r = kvtest::run_test_in_child(test, env);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

std::vector<MmioCapEntry> query(u64 start, u64 max, u64& first) {
    std::vector<MmioCapEntry> out(max);
    const u64 n = gba_mmio_cap_query(start, max, out.data(), first);
    out.resize(n);
    return out;
}

TEST(MmioCapture, RingKeepsTheNewestEntriesInOrderAfterWrapping) {
    if (!kvtest::in_child()) return run_in_child("MmioCapture.RingKeepsTheNewestEntriesInOrderAfterWrapping",
                                                 {{"KORVANE_MMIO_CAP", "1"}});
    ASSERT_TRUE(gba_mmio_cap_enabled());
    u64 first = 99;
    EXPECT_EQ(query(0, 10, first).size(), 0u);  // nothing recorded, ring not yet made
    EXPECT_EQ(first, 0u);

    const u64 total = kMmioRingEntries + 5;
    for (u64 i = 0; i < total; ++i) gba_mmio_cap_record(0x008, static_cast<u32>(i), 4);
    EXPECT_EQ(gba_mmio_cap_total(), total);
    EXPECT_EQ(gba_mmio_cap_oldest(), 5u);

    std::vector<MmioCapEntry> got = query(0, 10, first);
    EXPECT_EQ(first, 5u);
    ASSERT_EQ(got.size(), 10u);
    for (u64 k = 0; k < got.size(); ++k) EXPECT_EQ(got[k].value, 5 + k);

    // Across the wrap point of the slots.
    got = query(kMmioRingEntries - 2, 4, first);
    EXPECT_EQ(first, kMmioRingEntries - 2);
    ASSERT_EQ(got.size(), 4u);
    for (u64 k = 0; k < got.size(); ++k) EXPECT_EQ(got[k].value, kMmioRingEntries - 2 + k);

    // The tail: fewer than asked; past the end: none, with first as asked.
    got = query(total - 3, 100, first);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got.back().value, static_cast<u32>(total - 1));
    EXPECT_EQ(query(total, 10, first).size(), 0u);
    EXPECT_EQ(first, total);
    EXPECT_EQ(query(5, 0, first).size(), 0u);
    EXPECT_EQ(gba_mmio_cap_query(5, 10, nullptr, first), 0u);
}

TEST(MmioCapture, RecordsEachRegisterWriteOnceWithTimeAndPc) {
    if (!kvtest::in_child()) return run_in_child("MmioCapture.RecordsEachRegisterWriteOnceWithTimeAndPc",
                                                 {{"KORVANE_MMIO_CAP", "1"}});
    auto audio = std::make_unique<GbaAudio>();
    GbaIo io;
    io.audio = audio.get();
    g_cpu.R[15] = 0x080004A2;
    g_runtime_cycles = 123456789012ull;

    io.write32(0x008, 0x11223344);  // one entry, not two halves
    g_runtime_cycles += 4;
    io.write16(0x200, 0x0001);
    io.write8(0x410, 0x7E);  // the capture marker: recorded, nothing stored
    io.write32(0x080, 0xFFFF0000);  // sound path records once as well
    io.write8(0x301, 0x00);
    // Not recorded: reads and writes outside the block.
    io.read16(0x008);
    io.read32(0x200);
    io.write8(0x400, 1);
    io.write16(0x500, 1);
    io.write32(0x3FE, 1);

    u64 first = 0;
    std::vector<MmioCapEntry> got = query(0, 16, first);
    ASSERT_EQ(got.size(), 5u);
    struct Expected {
        u32 addr, value, size;
        u64 cycle;
    };
    const Expected expected[] = {
        {0x04000008, 0x11223344, 4, 123456789012ull}, {0x04000200, 0x0001, 2, 123456789016ull},
        {0x04000410, 0x7E, 1, 123456789016ull},       {0x04000080, 0xFFFF0000, 4, 123456789016ull},
        {0x04000301, 0x00, 1, 123456789016ull},
    };
    for (size_t k = 0; k < got.size(); ++k) {
        EXPECT_EQ(got[k].addr, expected[k].addr) << k;
        EXPECT_EQ(got[k].value, expected[k].value) << k;
        EXPECT_EQ(got[k].size, expected[k].size) << k;
        EXPECT_EQ(got[k].cycle, expected[k].cycle) << k;
        EXPECT_EQ(got[k].pc, 0x080004A2u) << k;
    }
    EXPECT_EQ(io.io_unhandled, 3u);
    EXPECT_EQ(io.read32(0x3FC), 0u);  // the marker write and the cut-off word left the last bytes alone
}

// Each case: the environment, and whether recording is on.
TEST(MmioCapture, EnableDecisionFollowsCapThenDump) {
    if (kvtest::in_child()) {
        const bool want = korvane::platform::env_get("KV_EXPECT_MMIO_CAP") == std::optional<std::string>("1");
        GbaIo io;
        io.write16(0x004, 0x0008);
        io.write8(0x410, 1);
        EXPECT_EQ(gba_mmio_cap_enabled(), want);
        EXPECT_EQ(gba_mmio_cap_total(), want ? 2u : 0u);
        EXPECT_EQ(gba_mmio_cap_oldest(), 0u);
        MmioCapEntry out[4];
        u64 first = 7;
        EXPECT_EQ(gba_mmio_cap_query(0, 4, out, first), want ? 2u : 0u);
        EXPECT_EQ(first, 0u);
        return;
    }
    struct Case {
        std::map<std::string, std::string> env;
        bool on;
    };
    const Case cases[] = {
        {{{"KORVANE_MMIO_CAP", "1"}}, true},
        {{{"KORVANE_MMIO_CAP", "yes"}}, true},
        {{{"KORVANE_MMIO_CAP", "0"}}, false},
        {{{"KORVANE_MMIO_CAP", "00"}}, false},
        {{{"KORVANE_MMIO_CAP", ""}}, false},
        {{{"KORVANE_MMIO_DUMP", "mmio.csv"}}, true},
        {{{"KORVANE_MMIO_DUMP", ""}}, false},
        {{{"KORVANE_MMIO_CAP", "0"}, {"KORVANE_MMIO_DUMP", "mmio.csv"}}, true},
        {{}, false},
    };
    for (const Case& c : cases) {
        std::map<std::string, std::string> env = c.env;
        env["KV_EXPECT_MMIO_CAP"] = c.on ? "1" : "0";
        kvtest::ChildResult r = kvtest::run_test_in_child("MmioCapture.EnableDecisionFollowsCapThenDump", env);
        std::string shown;
        for (const auto& [k, v] : c.env) shown += k + "='" + v + "' ";
        EXPECT_EQ(r.exit_code, 0) << shown << r.out << r.err;
    }
}

}  // namespace
}  // namespace gba
