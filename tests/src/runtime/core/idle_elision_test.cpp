// Idle-loop elision: the skip arithmetic, what keeps a loop from skipping,
// re-learning after a timing restore, and the switch with its exit report.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "src/runtime/core/runtime_control.h"
#include "src/runtime/core/runtime_timing.h"
#include "tests/src/runtime/core/control_test_support.h"
#include "tests/support/test_support.h"

namespace {

constexpr u32 kSite = 0x08000400;

struct Counters {
    u64 iters, cycles, skips;
    static Counters now() { return {g_idle_skipped_iters, g_idle_skipped_cycles, g_idle_confirmed_sites}; }
};

class IdleElision : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(g_idle_elision_on);
        korvane::runtime_timing::idle_elision_forget();
        g_cpu = {};
        g_cpu.cpsr = ARM_MODE_SYS;
        for (u32 i = 0; i < 15; ++i) g_cpu.R[i] = 0x100 + i;
        g_runtime_cycles = 50'000;
        g_pending_cycles = 0;
        g_event_budget = 0;
        before = Counters::now();
    }
    void TearDown() override {
        korvane::runtime_timing::idle_elision_forget();
        g_runtime_cycles = g_pending_cycles = 0;
        g_event_budget = 0;
    }

    // One iteration of `length` cycles ending at the backward branch.
    static void iterate(u32 length, u32 site = kSite) {
        g_runtime_cycles += length;
        g_event_budget -= length;
        runtime_idle_backedge(site);
    }

    u64 skips() const { return g_idle_confirmed_sites - before.skips; }

    Counters before{};
};

TEST_F(IdleElision, ThirdIdenticalVisitSkipsWholeIterationsToTheEvent) {
    g_event_budget = 1040;
    runtime_idle_backedge(kSite);  // first visit: snapshot
    iterate(20);                   // second: candidate length 20
    EXPECT_EQ(skips(), 0u);
    ASSERT_EQ(g_event_budget, 1020);
    const u64 clock = g_runtime_cycles;

    iterate(20);  // third, with 1000 cycles left: 49 iterations fit before the event
    EXPECT_EQ(skips(), 1u);
    EXPECT_EQ(g_idle_skipped_iters - before.iters, 49u);
    EXPECT_EQ(g_idle_skipped_cycles - before.cycles, 980u);
    EXPECT_EQ(g_event_budget, 20);
    EXPECT_EQ(g_runtime_cycles, clock + 20 + 980);
    EXPECT_EQ(g_pending_cycles, 980u);
    EXPECT_EQ(g_idle_sites.at(kSite).cycles, g_runtime_cycles);

    // No whole iteration fits before the event any more: the loop runs.
    iterate(20);
    EXPECT_EQ(skips(), 1u);
    EXPECT_EQ(g_event_budget, 0);
}

TEST_F(IdleElision, VisitWithoutElapsedCyclesStartsOver) {
    g_event_budget = 1'000'000;
    runtime_idle_backedge(kSite);
    iterate(20);
    iterate(0);  // same state, no time: not an iteration
    iterate(20);
    EXPECT_EQ(skips(), 0u);
    iterate(20);
    EXPECT_EQ(skips(), 1u);
}

TEST_F(IdleElision, DisturbedOrChangingLoopsNeverSkip) {
    kvtest::BoundMachine machine;
    struct Case {
        const char* name;
        std::function<void(int)> between;  // runs inside each iteration
        u32 length = 20;
    };
    const Case cases[] = {
        {"work RAM write", [](int) { bus_write_u32(0x03000010, 5); }},
        {"byte write elsewhere", [](int) { bus_write_u8(0x05000000, 1); }},
        {"IF poll", [](int) { bus_read_u16(0x04000202); }},
        {"timer counter poll", [](int) { bus_read_u16(0x04000100); }},
        {"BG0CNT poll", [](int) { bus_read_u16(0x04000008); }},
        {"counter in a register", [](int i) { g_cpu.R[3] = static_cast<u32>(i); }},
        {"status flips", [](int i) { g_cpu.cpsr = ARM_MODE_SYS | (i % 2 != 0 ? CPSR_Z_BIT : 0u); }},
        {"prefetch head moves", [](int i) { g_runtime_waits.prefetch_head = static_cast<u32>(i % 3); }},
        {"length alternates", [](int) {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        g_event_budget = 100'000;
        for (int i = 0; i < 12; ++i) {
            c.between(i);
            iterate(c.length != 0 ? c.length : (i % 2 != 0 ? 24 : 20));
        }
        EXPECT_EQ(skips(), 0u);
        EXPECT_EQ(g_event_budget, 100'000 - 12 * (c.length != 0 ? 20 : 22));
    }
    g_runtime_waits.prefetch_head = 0;
}

TEST_F(IdleElision, ReadsOfPlainMemoryDoNotDisturb) {
    kvtest::BoundMachine machine;
    g_event_budget = 1060;
    for (int i = 0; i < 3; ++i) {
        bus_read_u32(0x03000010);
        bus_read_u16(0x02000000);
        iterate(20);
    }
    EXPECT_EQ(skips(), 1u);
}

// A loop that only waits on DISPSTAT or VCOUNT skips like an idle loop: the
// reads, and device catch-ups that reach no device's next event, change
// nothing it could see before that event. A catch-up that reaches one, or a
// read override, keeps it running.
TEST_F(IdleElision, PollsOfTheDisplayStatusSkipUpToTheNextEvent) {
    struct Case {
        const char* name;
        void (*poll)();
        u32 owed;  // cycles of each iteration owed to the devices (caught up by the read)
        bool skips;
    };
    const Case cases[] = {
        {"VCOUNT halfword", [] { bus_read_u16(0x04000006); }, 0, true},
        {"DISPSTAT word, devices caught up", [] { bus_read_u32(0x04000004); }, 20, true},
        {"DISPSTAT byte", [] { bus_read_u8(0x04000004); }, 20, true},
        {"catch-up past the picture's next event", [] { bus_read_u16(0x04000006); }, 1300, false},
        {"VCOUNT through a read override", [] {
             g_runtime_bus_read_override = reinterpret_cast<void*>(+[](u32, u32, u32, u32, u32*) { return 0; });
             bus_read_u16(0x04000006);
             g_runtime_bus_read_override = nullptr;
         }, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::BoundMachine machine;
        SetUp();
        const u64 progress = g_vcount_spin_progress;
        g_event_budget = 100'000;
        for (int i = 0; i < 3; ++i) {
            g_pending_cycles += c.owed;
            c.poll();
            iterate(c.owed != 0 ? c.owed : 20);
        }
        EXPECT_EQ(skips(), c.skips ? 1u : 0u);
        EXPECT_EQ(g_vcount_spin_progress - progress, c.skips ? 1u : 0u);
        if (c.skips) {
            // Whole iterations up to the event, owed to the devices.
            EXPECT_GT(g_event_budget, 0);
            EXPECT_LE(g_event_budget, 20);
            EXPECT_GE(g_pending_cycles, 100'000u - 3 * 20 - 20);
        }
        TearDown();
    }
}

TEST_F(IdleElision, RelearnsAfterATimingRestore) {
    g_event_budget = 1'000'000;
    for (int i = 0; i < 3; ++i) iterate(20);
    ASSERT_EQ(skips(), 1u);

    korvane::RuntimeTimingContext saved{};
    korvane::runtime_capture_timing_context(saved);
    saved.event_budget = 1'000'000;
    korvane::runtime_restore_timing_context(saved);
    EXPECT_TRUE(g_idle_sites.empty());

    iterate(20);
    iterate(20);
    EXPECT_EQ(skips(), 1u);  // the first two visits only learn again
    iterate(20);
    EXPECT_EQ(skips(), 2u);
}

TEST_F(IdleElision, OffDuringSessionExecutionAndShadowTicks) {
    g_event_budget = 100'000;
    g_session_execution = true;
    for (int i = 0; i < 4; ++i) iterate(20);
    g_session_execution = false;
    g_runtime_shadow_tick = 1;
    for (int i = 0; i < 4; ++i) iterate(20);
    g_runtime_shadow_tick = 0;
    EXPECT_TRUE(g_idle_sites.empty());
    EXPECT_EQ(skips(), 0u);
}

TEST_F(IdleElision, SitesAreKeptApart) {
    for (u32 site : {kSite, kSite + 0x40}) {
        g_event_budget = 1'000'000;
        for (int i = 0; i < 3; ++i) iterate(10, site);
    }
    EXPECT_EQ(g_idle_sites.size(), 2u);
    EXPECT_EQ(skips(), 2u);
    // The first loop's record is its own, from before the second loop ran.
    EXPECT_LT(g_idle_sites.at(kSite).cycles, g_idle_sites.at(kSite + 0x40).cycles);
    EXPECT_EQ(g_idle_sites.at(kSite).iteration_cycles, 10u);
}

// KORVANE_IDLE_ELISION decides before main; the exit report follows it.
TEST(IdleElisionSwitch, OffOnlyForExactlyZero) {
    if (kvtest::in_child()) {
        const bool on = std::atoi(std::getenv("KV_EXPECT_ON")) != 0;
        EXPECT_EQ(g_idle_elision_on, on);
        g_cpu = {};
        g_runtime_cycles = 1000;
        g_event_budget = 1060;
        for (int i = 0; i < 3; ++i) {
            g_runtime_cycles += 20;
            g_event_budget -= 20;
            runtime_idle_backedge(kSite);
        }
        EXPECT_EQ(g_idle_sites.size(), on ? 1u : 0u);
        EXPECT_EQ(g_event_budget, on ? 20 : 1000);
        return;
    }
    const char* const report = "[idle] elided 49 loop iterations (980 cycles) over 1 skip ops across 1 site(s)\n";
    for (const char* value : {"unset", "00", "", "0"}) {
        SCOPED_TRACE(value);
        std::map<std::string, std::string> env;
        if (std::string(value) != "unset") env["KORVANE_IDLE_ELISION"] = value;
        const bool on = std::string(value) != "0";
        env["KV_EXPECT_ON"] = on ? "1" : "0";
        const kvtest::ChildResult r = kvtest::run_test_in_child("IdleElisionSwitch.OffOnlyForExactlyZero", env);
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_EQ(r.err, on ? report : "");
    }
}

}  // namespace
