// Idle-loop elision: the skip arithmetic, what keeps a loop from skipping,
// re-learning after a timing restore, loops polling a timer counter, the
// verdict on sites that never skip, and the switch with its exit report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <utility>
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

// An interrupt handler that ran between two visits disturbs the loop; when
// the loop comes round in the state it had, the length it was seen to take
// stands: the first undisturbed iteration of that length skips. A loop that
// comes round changed, or whose next iteration takes another length, learns
// again (two undisturbed iterations of one length).
TEST_F(IdleElision, LoopReturnedToInItsStateKeepsItsIterationLength) {
    kvtest::BoundMachine machine;
    struct Case {
        const char* name;
        std::function<void()> handler;  // what the interrupt changes
        u32 after;                      // the length of the iteration after it
        u64 skips_at_once;              // skips at the first undisturbed visit
    };
    const Case cases[] = {
        {"state restored", [] { bus_write_u32(0x03000010, 5); }, 20, 1},
        {"state restored, other length", [] { bus_write_u32(0x03000010, 5); }, 24, 0},
        {"register changed",
         [] {
             bus_write_u32(0x03000010, 5);
             g_cpu.R[2] ^= 1;
         },
         20, 0},
        {"status changed",
         [] {
             bus_write_u32(0x03000010, 5);
             g_cpu.cpsr ^= CPSR_Z_BIT;
         },
         20, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        g_event_budget = 100'000;
        runtime_idle_backedge(kSite);
        iterate(20);  // the candidate length: 20
        c.handler();
        iterate(300);  // the iteration the handler ran in
        EXPECT_EQ(skips(), 0u);
        iterate(c.after);
        EXPECT_EQ(skips(), c.skips_at_once);
        iterate(c.after);  // learned again at the latest
        EXPECT_EQ(skips(), c.skips_at_once + (c.skips_at_once == 0 ? 1u : 0u));
    }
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

// ---- Timer polls ----

// A loop polling a timer counter, run by hand over the bound machine: the
// load ticks 3 cycles and reads the counter, the compare 1, the branch 3 and
// visits the site. What the loop leaves when it ends.
struct TimerPollEnd {
    u64 cycles = 0;
    u32 value = 0;
    u32 cpsr = 0;
    u16 counters[4] = {};
    u32 remainders[4] = {};
    u16 flags = 0;
    u64 iterations = 0;  // those run, not skipped
    bool operator==(const TimerPollEnd& o) const {
        return cycles == o.cycles && value == o.value && cpsr == o.cpsr &&
               std::equal(std::begin(counters), std::end(counters), std::begin(o.counters)) &&
               std::equal(std::begin(remainders), std::end(remainders), std::begin(o.remainders)) && flags == o.flags;
    }
};

struct TimerPollCase {
    const char* name;
    std::initializer_list<std::pair<u32, u16>> setup;  // halfword I/O writes, in order
    u32 counter;                                       // the TMxCNT_L polled
    u32 operand;                                       // r1
    std::initializer_list<u32> code;                   // ldrh r3,[r2]; cmp; b<cond> (ARM)
    bool (*loops)(u32 value, u32 operand);             // what the branch decides, worked out here
};

// N, Z, C, V of `cmp a, b`.
u32 flags_of_compare(u32 a, u32 b) {
    const u32 r = a - b;
    return (r & 0x80000000u) | (r == 0 ? 1u << 30 : 0u) | (a >= b ? 1u << 29 : 0u) |
           ((((a ^ b) & (a ^ r)) >> 31) << 28);
}

TimerPollEnd run_timer_poll(const TimerPollCase& c, bool elide) {
    kvtest::BoundMachine machine;
    korvane::runtime_timing::idle_elision_forget();
    constexpr u32 kLoop = 0x03000200;
    g_cpu = {};
    g_cpu.cpsr = ARM_MODE_SYS;
    g_runtime_cycles = 0;
    g_pending_cycles = 0;
    g_event_budget = 1;
    u32 at = kLoop;
    for (u32 word : c.code) {
        bus_write_u32(at, word);
        at += 4;
    }
    for (const auto& [address, value] : c.setup) bus_write_u16(address, value);
    g_cpu.R[1] = c.operand;
    g_cpu.R[2] = c.counter;
    const bool saved = g_idle_elision_on;
    g_idle_elision_on = elide;
    TimerPollEnd end;
    for (int i = 0; i < 400'000; ++i) {
        ++end.iterations;
        g_cpu.R[15] = kLoop;
        runtime_tick(3);
        g_cpu.R[3] = bus_read_u16(g_cpu.R[2]);
        runtime_tick(1);
        g_cpu.cpsr = (g_cpu.cpsr & 0x0FFFFFFFu) | flags_of_compare(g_cpu.R[3], g_cpu.R[1]);
        if (!c.loops(g_cpu.R[3], g_cpu.R[1])) break;
        g_cpu.R[15] = kLoop + 8;
        runtime_tick(3);
        runtime_idle_backedge(kLoop);
    }
    g_idle_elision_on = saved;
    runtime_mmio_catch_up();
    end.cycles = g_runtime_cycles;
    end.value = g_cpu.R[3];
    end.cpsr = g_cpu.cpsr;
    for (int t = 0; t < 4; ++t) {
        end.counters[t] = machine.bus->io.timer_cnt[t];
        end.remainders[t] = machine.bus->io.timer_acc[t];
    }
    end.flags = machine.bus->io.if_reg();
    return end;
}

// Skipped or run, a loop polling a timer until a value comes ends at the same
// cycle with the same value read, flags, counters, prescaler remainders and
// interrupt requests: prescalers 1, 64 and 1024 (TMxCNT_H bits 0-1), an
// overflow with its reload and interrupt request on the way (bit 6), and a
// count-up timer (bit 2) that moves only with the overflows below it.
TEST_F(IdleElision, TimerPollSkipLeavesWhatRunningTheLoopLeaves) {
    const TimerPollCase cases[] = {
        {"prescaler 1, until 0x8000 (bcc)", {{0x04000102, 0x0080}}, 0x04000100, 0x8000,
         {0xE1D230B0, 0xE1530001, 0x3AFFFFFC}, [](u32 v, u32 b) { return v < b; }},
        {"prescaler 64, until 0x140 (bne)", {{0x04000104, 0x0100}, {0x04000106, 0x0081}}, 0x04000104, 0x140,
         {0xE1D230B0, 0xE1530001, 0x1AFFFFFC}, [](u32 v, u32 b) { return v != b; }},
        {"prescaler 1024, until 12 (cmp r1,r3; bhi)", {{0x0400010E, 0x0083}}, 0x0400010C, 12,
         {0xE1D230B0, 0xE1510003, 0x8AFFFFFC}, [](u32 v, u32 b) { return b > v; }},
        {"through an overflow, its reload and interrupt (bcs)",
         {{0x04000100, 0xFF00}, {0x04000102, 0x00C0}, {0x04000100, 0x0000}}, 0x04000100, 0x8000,
         {0xE1D230B0, 0xE1530001, 0x2AFFFFFC}, [](u32 v, u32 b) { return v >= b; }},
        {"count-up timer 1 over timer 0 (bne)",
         {{0x04000100, 0xFC00}, {0x04000106, 0x0084}, {0x04000102, 0x0080}}, 0x04000104, 5,
         {0xE1D230B0, 0xE1530001, 0x1AFFFFFC}, [](u32 v, u32 b) { return v != b; }},
    };
    for (const TimerPollCase& c : cases) {
        SCOPED_TRACE(c.name);
        const u64 skips_before = g_idle_confirmed_sites;
        const TimerPollEnd skipped = run_timer_poll(c, true);
        EXPECT_GT(g_idle_confirmed_sites, skips_before);
        const TimerPollEnd run = run_timer_poll(c, false);
        EXPECT_TRUE(skipped == run) << "cycles " << skipped.cycles << " / " << run.cycles << ", value "
                                    << skipped.value << " / " << run.value << ", IF " << skipped.flags << " / "
                                    << run.flags;
        EXPECT_LT(skipped.iterations * 4, run.iterations);
        EXPECT_FALSE(c.loops(run.value, c.operand));
    }
}

// A loop whose value register is not a timer read, a second read in the
// iteration, or code that is not the three-instruction loop is not worked
// out ahead.
TEST_F(IdleElision, OnlyThePlainTimerPollIsWorkedOutAhead) {
    kvtest::BoundMachine machine;
    constexpr u32 kLoop = 0x03000300;
    const u32 code[] = {0xE1D230B0, 0xE1530001, 0x3AFFFFFC};
    struct Case {
        const char* name;
        bool rewrite_cmp;   // cmp r3,r1 made cmp r3,r1,lsl #1
        bool second_read;   // TM1CNT_L read too
        bool other_change;  // r4 counts
    };
    const Case cases[] = {
        {"compare with a shift", true, false, false},
        {"two timer reads", false, true, false},
        {"another register moves", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        for (u32 i = 0; i < 3; ++i) bus_write_u32(kLoop + 4 * i, code[i]);
        if (c.rewrite_cmp) bus_write_u32(kLoop + 4, 0xE1530081);
        bus_write_u16(0x04000102, 0x0080);
        g_cpu.R[1] = 0xF000;
        g_cpu.R[2] = 0x04000100;
        g_event_budget = korvane::runtime_timing::device_horizon(machine.bus.get(), machine.ppu.get());
        for (int i = 0; i < 40; ++i) {
            runtime_tick(3);
            g_cpu.R[3] = bus_read_u16(0x04000100);
            if (c.second_read) bus_read_u16(0x04000104);
            if (c.other_change) ++g_cpu.R[4];
            runtime_tick(4);
            runtime_idle_backedge(kLoop);
        }
        EXPECT_EQ(skips(), 0u);
        bus_write_u16(0x04000102, 0);
        TearDown();
    }
}

// ---- The verdict ----

// A site that keeps coming round changed is turned down: it is not looked at
// (a loop there that then idles runs on) until the work-RAM page under it is
// written, or, for code that cannot be written, a few thousand visits later.
TEST_F(IdleElision, SiteThatNeverSkipsIsLeftAloneUntilItsCodeIsWritten) {
    kvtest::BoundMachine machine;
    for (const u32 site : {0x03000400u, kSite}) {
        SCOPED_TRACE(site);
        SetUp();
        g_event_budget = 1'000'000'000;
        for (u32 i = 0; i < 100; ++i) {
            g_cpu.R[3] = i;  // a counting loop: never idle
            iterate(20, site);
        }
        EXPECT_TRUE(korvane::runtime_control::idle_site_rejected(site));
        for (int i = 0; i < 10; ++i) iterate(20, site);  // idle now, but not looked at
        EXPECT_EQ(skips(), 0u);
        bus_write_u32(0x03000400 + 0x1000, 1);  // data elsewhere
        for (int i = 0; i < 10; ++i) iterate(20, site);
        EXPECT_EQ(skips(), 0u);

        if (site >> 24 == 0x03) {
            bus_write_u32(site + 4, 0xE1A00000);  // the loop's code rewritten
            for (int i = 0; i < 3; ++i) iterate(20, site);
            EXPECT_EQ(skips(), 1u);
        } else {
            int visits = 0;
            while (skips() == 0 && visits < 10'000) {
                iterate(20, site);
                ++visits;
            }
            EXPECT_EQ(skips(), 1u);
            EXPECT_GT(visits, 1000);
        }
        EXPECT_FALSE(korvane::runtime_control::idle_site_rejected(site));
        TearDown();
    }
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
