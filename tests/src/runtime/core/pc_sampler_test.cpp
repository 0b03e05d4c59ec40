// The guest-PC sampler: the histogram print, the switch, live dumps on the
// test clock and the exit dump after the thread is joined.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "src/runtime/core/runtime_control.h"
#include "src/runtime/core/symbol_lookup.h"
#include "tests/src/runtime/core/control_test_support.h"
#include "tests/support/test_support.h"

namespace {

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

const GbaSymbol kCode[] = {{0x08000000, 0, "gf_start"}, {0x08001000, 0, "gf_tfunc_08001000"}};

TEST(SampleHistogram, PrintsTheThirtyHottestWithTheirFunctions) {
    ASSERT_FALSE(g_sampling.load());  // nothing else touches the histogram in this process
    gba_symbol_register_cart(kCode, 2);
    testing::internal::CaptureStderr();
    korvane::dump_sample_hist("exit");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // empty histogram: nothing

    // 40 addresses; address i was sampled i + 1 times.
    u64 total = 0;
    for (u32 i = 0; i < 40; ++i) {
        g_pc_hist[0x08000FE0 + 4 * i] = i + 1;
        total += i + 1;
    }
    g_cpu = {};
    g_cpu.R[15] = 0x08001010;
    g_cpu.cpsr = 0x1F;
    g_runtime_cycles = 777;
    kvtest::BoundMachine machine;
    machine.ppu->frame_counter = 12;
    machine.ppu->line = 150;

    testing::internal::CaptureStderr();
    korvane::dump_sample_hist("live");
    const std::string err = testing::internal::GetCapturedStderr();

    std::string expected = "[sample] live samples=" + std::to_string(total) +
                           " current_pc=0x08001010 cpsr=0x0000001F cycles=777 ppu_frame=12 vcount=150\n";
    for (u32 i = 40; i-- > 10;) {
        const u32 address = 0x08000FE0 + 4 * i;
        char line[160];
        const bool in_second = address >= 0x08001000;
        char suffix[64];
        std::snprintf(suffix, sizeof(suffix), in_second ? " <gf_tfunc_08001000+0x%X>" : " <gf_start+0x%X>",
                      in_second ? address - 0x08001000 : address - 0x08000000);
        std::snprintf(line, sizeof(line), "  0x%08X%s  %5.2f%%  (%u)\n", address, suffix,
                      100.0 * (i + 1) / static_cast<double>(total), i + 1);
        expected += line;
    }
    EXPECT_EQ(err, expected);

    korvane::set_active_ppu(nullptr);
    testing::internal::CaptureStderr();
    korvane::dump_sample_hist("exit");
    const std::string unbound = testing::internal::GetCapturedStderr();
    EXPECT_EQ(unbound.substr(0, unbound.find('\n')),
              "[sample] exit samples=" + std::to_string(total) + " current_pc=0x08001010 cpsr=0x0000001F cycles=777");

    g_pc_hist.clear();
    g_cpu = {};
    g_runtime_cycles = 0;
    gba_symbol_register_cart(kGbaSymbolMap, kGbaSymbolMapLen);
}

// KORVANE_SAMPLE with any value starts one thread at the first bind; live
// dumps every KORVANE_SAMPLE_LIVE_SECONDS, and the exit dump after the join.
TEST(PcSampler, StartsOnceAndDumpsLiveAndAtExit) {
    if (kvtest::in_child()) {
        kvtest::ManualClock::now = 0;
        kvtest::ManualClock::sleep_scale = 10;  // 2.5 ms of test time per sample
        korvane::platform::set_clocks(&kvtest::ManualClock::clocks());
        g_cpu.R[15] = 0x08001008;
        gba_symbol_register_cart(kCode, 2);
        {
            kvtest::BoundMachine machine;  // the first bind starts the sampler
            EXPECT_TRUE(g_sampling.load());
            korvane::set_active_bus(machine.bus.get());  // a second bind starts nothing more
            while (kvtest::ManualClock::now.load() < 2'500'000'000) korvane::platform::host_clocks().sleep_ns(1'000'000);
        }
        EXPECT_TRUE(g_sampling.load());
        return;  // the exit handler stops and joins the thread, then dumps
    }
    for (const char* live : {"1", ""}) {
        SCOPED_TRACE(live);
        std::map<std::string, std::string> env{{"KORVANE_SAMPLE", "0"}};
        if (live[0] != '\0') env["KORVANE_SAMPLE_LIVE_SECONDS"] = live;
        const kvtest::ChildResult r = kvtest::run_test_in_child("PcSampler.StartsOnceAndDumpsLiveAndAtExit", env);
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        const size_t lives = count_of(r.err, "[sample] live samples=");
        if (live[0] != '\0') {
            EXPECT_GE(lives, 2u) << r.err;
        } else {
            EXPECT_EQ(lives, 0u) << r.err;
        }
        EXPECT_EQ(count_of(r.err, "[sample] exit samples="), 1u) << r.err;
        const size_t exit_at = r.err.rfind("[sample] exit samples=");
        ASSERT_NE(exit_at, std::string::npos);
        EXPECT_EQ(r.err.find("[sample] live", exit_at), std::string::npos);
        EXPECT_NE(r.err.find("  0x08001008 <gf_tfunc_08001000+0x8>  100.00%  (", exit_at), std::string::npos) << r.err;
    }
}

TEST(PcSampler, UnsetLeavesItOff) {
    if (kvtest::in_child()) {
        kvtest::BoundMachine machine;
        EXPECT_FALSE(g_sampling.load());
        return;
    }
    const kvtest::ChildResult r = kvtest::run_test_in_child("PcSampler.UnsetLeavesItOff", {});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.err.find("[sample]"), std::string::npos) << r.err;
}

}  // namespace
