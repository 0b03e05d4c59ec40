// Cycle accounting and device stepping: the in-step event order against a
// recording device set, and runtime_tick, catch-up, DMA steal, frame hooks,
// the host-service cadence and the saved clock state against the machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "src/platform/clock.h"
#include "src/runtime/core/runtime_timing.h"
#include "tests/src/runtime/core/runtime_machine.h"
#include "tests/support/test_support.h"

namespace {

using gba::GbaPpuEvents;
using korvane::runtime_timing::step_devices;

// ---- The in-step event order ----

// A device set that logs every call and answers from a script: the look-ahead
// of each step and the event word of each picture tick.
struct RecordingDevices {
    std::vector<std::string>* log;
    std::vector<u32> horizons;  // one per step; the last repeats
    std::vector<u32> events;    // one per picture tick; then none
    u16 dispstat_value = 0;
    u32 current_line = 0;
    size_t step = 0;

    void note(std::string s) { log->push_back(std::move(s)); }
    u32 horizon() const { return horizons[std::min(step, horizons.size() - 1)]; }
    void tick_sound(u32 s) { note("sound " + std::to_string(s)); }
    void tick_timers(u32 s) { note("timers " + std::to_string(s)); }
    void tick_serial(u32 s) { note("serial " + std::to_string(s)); }
    u32 tick_picture(u32 s, u16 vcount_setting) {
        note("picture " + std::to_string(s) + " vc=" + std::to_string(vcount_setting));
        const u32 word = step < events.size() ? events[step] : 0;
        ++step;
        return word;
    }
    u16 dispstat() const { return dispstat_value; }
    u32 line() const { return current_line; }
    void render_line(u32 line) { note("render " + std::to_string(line)); }
    void run_dma(int timing) { note(timing == 1 ? "dma vblank" : timing == 2 ? "dma hblank" : "dma capture"); }
    bool dma_queue_ready() const { return false; }
    void run_queued_dma() {}
    void latch_frame() { note("latch vblanks=" + std::to_string(g_runtime_vblank_starts)); }
    void request_irq(u16 mask) { note("irq " + std::to_string(mask)); }
};

class DeviceStep : public ::testing::Test {
protected:
    void SetUp() override {
        rt_machine::reset_runtime();
        runtime_set_vblank_input_hook([this] { log.push_back("vblank-input vblanks=" + std::to_string(g_runtime_vblank_starts)); });
        runtime_set_frame_start_hook([this] { log.push_back("frame-start"); });
    }
    void TearDown() override { rt_machine::reset_runtime(); }

    std::vector<std::string> run(RecordingDevices d, u32 cycles) {
        d.log = &log;
        step_devices(d, cycles);
        return log;
    }

    std::vector<std::string> log;
};

constexpr u16 kAllEnables = (1u << 3) | (1u << 4) | (1u << 5);

TEST_F(DeviceStep, HBlankOfAVisibleLineRendersThenRunsDmaThenRaisesItsInterrupt) {
    RecordingDevices d{nullptr, {40}, {GbaPpuEvents::kHBlank}, static_cast<u16>(0x2A00 | kAllEnables), 37};
    EXPECT_EQ(run(d, 40), (std::vector<std::string>{"sound 40", "timers 40", "serial 40", "picture 40 vc=42",
                                                    "render 37", "dma hblank", "dma capture", "irq 2"}));
}

TEST_F(DeviceStep, HBlankOfLine160RaisesItsInterruptButRendersNothing) {
    RecordingDevices d{nullptr, {8}, {GbaPpuEvents::kHBlank}, kAllEnables, 160};
    EXPECT_EQ(run(d, 8),
              (std::vector<std::string>{"sound 8", "timers 8", "serial 8", "picture 8 vc=0", "dma capture", "irq 2"}));
}

// Video capture runs at the HBlank of lines 2 to 161 only.
TEST_F(DeviceStep, CaptureDmaRunsOnLines2To161) {
    for (const u32 line : {0u, 1u, 2u, 161u, 162u, 227u}) {
        log.clear();
        RecordingDevices d{nullptr, {8}, {GbaPpuEvents::kHBlank}, 0, line};
        const std::vector<std::string> out = run(d, 8);
        const bool captured = std::find(out.begin(), out.end(), "dma capture") != out.end();
        EXPECT_EQ(captured, line >= 2 && line <= 161) << line;
    }
}

TEST_F(DeviceStep, VBlankLatchesCountsRunsDmaCallsTheHooksThenRaisesVBlankHBlankVCount) {
    RecordingDevices d{nullptr,
                       {5},
                       {GbaPpuEvents::kVBlank | GbaPpuEvents::kHBlank | GbaPpuEvents::kVCountMatch |
                        GbaPpuEvents::kNewFrame},
                       kAllEnables,
                       12};
    EXPECT_EQ(run(d, 5), (std::vector<std::string>{"sound 5", "timers 5", "serial 5", "picture 5 vc=0", "render 12",
                                                   "dma hblank", "dma capture", "latch vblanks=0", "dma vblank",
                                                   "vblank-input vblanks=1", "frame-start", "irq 1", "irq 2",
                                                   "irq 4"}));
}

TEST_F(DeviceStep, InterruptsFollowTheirDispstatEnables) {
    const u32 all = GbaPpuEvents::kVBlank | GbaPpuEvents::kHBlank | GbaPpuEvents::kVCountMatch;
    struct Case {
        u16 enables;
        std::vector<std::string> irqs;
    } cases[] = {{0, {}}, {1u << 3, {"irq 1"}}, {1u << 4, {"irq 2"}}, {1u << 5, {"irq 4"}}};
    for (const Case& c : cases) {
        log.clear();
        RecordingDevices d{nullptr, {1}, {all}, c.enables, 200};
        std::vector<std::string> irqs;
        for (const std::string& line : run(d, 1))
            if (line.rfind("irq", 0) == 0) irqs.push_back(line);
        EXPECT_EQ(irqs, c.irqs) << c.enables;
    }
}

TEST_F(DeviceStep, FrameStartWithoutVBlankAndNoHooksInSessionMode) {
    RecordingDevices d{nullptr, {3}, {GbaPpuEvents::kNewFrame}, 0, 0};
    EXPECT_EQ(run(d, 3).back(), "frame-start");

    log.clear();
    g_session_execution = true;
    RecordingDevices v{nullptr, {3}, {GbaPpuEvents::kVBlank | GbaPpuEvents::kNewFrame}, 0, 0};
    const std::vector<std::string> out = run(v, 3);
    g_session_execution = false;
    EXPECT_EQ(out.back(), "dma vblank");
    EXPECT_EQ(g_runtime_vblank_starts, 1u);
}

TEST_F(DeviceStep, WalksFromEventToEventAndCountsOneDisturbancePerCall) {
    const u64 epoch = g_idle_disturb_epoch;
    RecordingDevices d{nullptr, {100, 30, 0}, {}, 0, 0};
    std::vector<std::string> pictures;
    for (const std::string& line : run(d, 135))
        if (line.rfind("picture", 0) == 0) pictures.push_back(line);
    // 100 (look-ahead), 30 (look-ahead), then a look-ahead of 0 counts as 1, 1, 1, 1, 1.
    EXPECT_EQ(pictures, (std::vector<std::string>{"picture 100 vc=0", "picture 30 vc=0", "picture 1 vc=0",
                                                  "picture 1 vc=0", "picture 1 vc=0", "picture 1 vc=0",
                                                  "picture 1 vc=0"}));
    EXPECT_EQ(g_idle_disturb_epoch, epoch + 1);
    EXPECT_FALSE(g_in_device_tick);

    log.clear();
    RecordingDevices none{nullptr, {10}, {}, 0, 0};
    EXPECT_TRUE(run(none, 0).empty());
    EXPECT_EQ(g_idle_disturb_epoch, epoch + 2);
}

TEST_F(DeviceStep, TheInDeviceFlagIsRestoredWhenAHookThrows) {
    runtime_set_vblank_input_hook([] {
        EXPECT_TRUE(g_in_device_tick);
        throw 7;
    });
    RecordingDevices d{nullptr, {1}, {GbaPpuEvents::kVBlank}, 0, 0};
    d.log = &log;
    EXPECT_THROW(step_devices(d, 1), int);
    EXPECT_FALSE(g_in_device_tick);
}

// ---- runtime_tick against the machine ----

using Timing = rt_machine::Machine;

TEST_F(Timing, NothingCountsWithoutAPictureProcessorOrForZeroCycles) {
    runtime_tick(0);
    EXPECT_EQ(g_runtime_cycles, 0u);
    korvane::set_active_ppu(nullptr);
    runtime_tick(9);
    EXPECT_EQ(g_runtime_cycles, 0u);
    EXPECT_EQ(g_pending_cycles, 0u);
    EXPECT_EQ(g_event_budget, 0);
}

TEST_F(Timing, SessionAndShadowModesOnlyCount) {
    g_session_execution = true;
    runtime_tick(5);
    EXPECT_EQ(g_runtime_cycles, 5u);
    g_session_execution = false;
    g_runtime_shadow_tick = 1;
    runtime_tick(5);
    EXPECT_EQ(g_runtime_cycles, 5u);
    EXPECT_EQ(g_runtime_shadow_cycles, 5u);
    g_runtime_shadow_tick = 0;
    EXPECT_EQ(ppu_position(), 0u);
    EXPECT_EQ(g_pending_cycles, 0u);
}

TEST_F(Timing, DevicesRunOnlyWhenTheBudgetIsSpent) {
    g_event_budget = 3;
    runtime_tick(2);
    EXPECT_EQ(g_pending_cycles, 2u);
    EXPECT_EQ(ppu_position(), 0u);
    runtime_tick(1);
    EXPECT_EQ(g_pending_cycles, 0u);
    EXPECT_EQ(ppu_position(), 3u);
    EXPECT_EQ(g_event_budget, static_cast<i64>(ppu->cycles_until_next_event()));
    EXPECT_GE(g_event_budget, 1);

    // Thousands of small ticks: the devices keep pace, never ahead of the clock.
    for (int i = 0; i < 5000; ++i) {
        runtime_tick(3);
        ASSERT_LE(ppu_position(), g_runtime_cycles);
        ASSERT_EQ(ppu_position() + g_pending_cycles, g_runtime_cycles);
    }
}

TEST_F(Timing, AnIoReadCatchesUpSoVcountIsCurrent) {
    g_event_budget = 1'000'000;
    runtime_tick(gba::GbaPpu::kCyclesPerLine * 5 + 100);
    EXPECT_EQ(bus_read_u16(0x04000006), 5u);
    EXPECT_EQ(g_pending_cycles, 0u);

    runtime_tick(gba::GbaPpu::kCyclesPerLine);
    g_session_execution = true;
    EXPECT_EQ(bus_read_u16(0x04000006), 5u);  // no catch-up in session mode
    g_session_execution = false;
    runtime_mmio_catch_up();
    EXPECT_EQ(bus_read_u16(0x04000006), 6u);
}

// DISPSTAT and VCOUNT change only at the picture's events: a read of either
// short of the next one reads what a catch-up would and leaves the cycles
// owed for later; one with the picture owed past its event (a budget no run
// makes), or of any other register, catches up first.
TEST_F(Timing, ARasterStatusReadShortOfThePicturesNextEventLeavesTheCyclesOwed) {
    struct Case {
        const char* what;
        u32 address;
        u32 width;
        bool past_event;
        bool catches_up;
    };
    const Case cases[] = {
        {"VCOUNT", 0x04000006, 2, false, false},
        {"DISPSTAT", 0x04000004, 2, false, false},
        {"DISPSTAT and VCOUNT as a word", 0x04000004, 4, false, false},
        {"a byte of VCOUNT", 0x04000007, 1, false, false},
        {"VCOUNT past the picture's event", 0x04000006, 2, true, true},
        {"DISPCNT and DISPSTAT as a word", 0x04000000, 4, false, true},
        {"timer 0's counter", 0x04000100, 2, false, true},
    };
    const auto read = [](u32 address, u32 width) {
        return width == 1 ? bus_read_u8(address) : width == 2 ? bus_read_u16(address) : bus_read_u32(address);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        runtime_mmio_catch_up();
        runtime_resync_horizon();
        runtime_tick(gba::GbaPpu::kCyclesPerLine * 3);  // some lines in
        runtime_tick(static_cast<u32>(g_event_budget));  // at an event, with the budget found again
        const u32 ahead = ppu->cycles_until_next_event();
        u32 owed = static_cast<u32>(std::min<i64>(g_event_budget, ahead) - 1);
        if (c.past_event) {
            g_event_budget = 1'000'000;
            owed = ahead;
        }
        ASSERT_GT(owed, 0u);
        runtime_tick(owed);
        ASSERT_EQ(g_pending_cycles, owed);
        g_cpu.R[15] = 0x03000000;
        const u32 value = read(c.address, c.width);
        EXPECT_EQ(g_pending_cycles, c.catches_up ? 0u : owed);
        runtime_mmio_catch_up();
        g_cpu.R[15] = 0x03000004;  // another instruction at the same clock: its first access
        EXPECT_EQ(read(c.address, c.width), value) << "as a caught-up read sees it";
    }
}

TEST_F(Timing, FrameHooksRunOnceAtLines160And0) {
    std::vector<std::string> calls;
    runtime_set_vblank_input_hook([&] { calls.push_back("vblank-input line " + std::to_string(ppu->line)); });
    runtime_set_frame_start_hook([&] { calls.push_back("frame-start line " + std::to_string(ppu->line)); });
    for (u32 i = 0; i < gba::GbaPpu::kCyclesPerFrame / 4 + 10; ++i) runtime_tick(4);
    EXPECT_EQ(calls, (std::vector<std::string>{"vblank-input line 160", "frame-start line 0"}));
    EXPECT_EQ(g_runtime_vblank_starts, 1u);
    EXPECT_EQ(ppu->frame_counter, 1u);
}

TEST_F(Timing, ADmaStartedByAnIoWriteIsPaidBeforeTheWriteReturns) {
    for (u32 i = 0; i < 16; ++i) bus_write_u32(0x03000000 + 4 * i, 0x1000 + i);
    // Each store an instruction of its own (2N in IWRAM), so each writes at
    // the clock.
    bus_write_u32(0x040000D4, 0x03000000);  // DMA3 source
    runtime_tick(2);
    bus_write_u32(0x040000D8, 0x02000000);  // destination
    runtime_tick(2);
    bus_write_u16(0x040000DC, 16);          // count
    runtime_tick(2);
    const u64 before = g_runtime_cycles;
    bus_write_u16(0x040000DE, 0x8400);  // enable, 32-bit, immediate
    const u64 stolen = g_runtime_cycles - before;
    EXPECT_GT(stolen, 16u);
    EXPECT_EQ(bus->io.dma_steal_cycles, 0u);
    EXPECT_EQ(g_pending_cycles, 0u);
    EXPECT_EQ(ppu_position(), g_runtime_cycles);
    EXPECT_EQ(bus_read_u32(0x0200003C), 0x100Fu);
    EXPECT_EQ(g_event_budget, static_cast<i64>(korvane::runtime_timing::device_horizon(bus.get(), ppu.get())));
}

TEST_F(Timing, StolenCyclesFoundInsideTheDeviceStepAreDeferred) {
    // The vblank-input hook starts a DMA: the step must not re-enter itself.
    runtime_set_vblank_input_hook([&] {
        EXPECT_TRUE(g_in_device_tick);
        bus_write_u32(0x040000D4, 0x03000000);
        bus_write_u32(0x040000D8, 0x02000000);
        bus_write_u16(0x040000DC, 4);
        bus_write_u16(0x040000DE, 0x8400);
        EXPECT_NE(g_pending_cycles, 0u);
    });
    const u32 to_vblank = gba::GbaPpu::kCyclesPerLine * 160;
    g_event_budget = 0;
    runtime_tick(to_vblank);
    EXPECT_EQ(g_runtime_vblank_starts, 1u);
    EXPECT_GT(g_runtime_cycles, to_vblank);
    EXPECT_EQ(ppu_position() + g_pending_cycles, g_runtime_cycles);
}

TEST_F(Timing, TheClockStateRoundTrips) {
    g_runtime_cycles = 123456789;
    g_runtime_vblank_starts = 440;
    g_runtime_yielded_vblank_start = 439;
    g_pending_cycles = 77;
    g_event_budget = -5;
    korvane::RuntimeTimingContext saved{};
    korvane::runtime_capture_timing_context(saved);

    g_runtime_cycles = g_runtime_vblank_starts = g_runtime_yielded_vblank_start = g_pending_cycles = 1;
    g_event_budget = 1;
    const u64 epoch = g_idle_disturb_epoch;
    const u64 state_epoch = g_runtime_state_epoch;
    korvane::runtime_restore_timing_values(saved);
    EXPECT_EQ(g_idle_disturb_epoch, epoch);

    korvane::RuntimeTimingContext again{};
    korvane::runtime_capture_timing_context(again);
    EXPECT_EQ(std::memcmp(&saved, &again, sizeof(saved)), 0);

    bus_read_u16(0x04000130);
    EXPECT_EQ(g_last_mmio_read_addr, 0x04000130u);
    korvane::runtime_restore_timing_context(saved);
    EXPECT_EQ(g_runtime_cycles, 123456789u);
    EXPECT_EQ(g_event_budget, -5);
    EXPECT_GT(g_idle_disturb_epoch, epoch);
    EXPECT_EQ(g_runtime_state_epoch, state_epoch + 1);
    EXPECT_EQ(g_last_mmio_read_addr, 0u);
    EXPECT_EQ(g_last_mmio_read_width, 0u);
    EXPECT_EQ(g_last_mmio_read_pc, 0u);
}

// ---- Host-service cadence ----

i64 g_fake_now;

TEST_F(Timing, HostServiceEvery16384InstructionsAndAtLeast8msApart) {
    static const korvane::platform::Clocks clocks{[] { return g_fake_now; }, [] { return i64{0}; },
                                                  [](i64) {}, [] {}};
    korvane::platform::set_clocks(&clocks);
    g_fake_now = 1'000'000'000;
    g_service_tick_divider = 0;
    int services = 0;
    runtime_set_host_service_hook([&] { ++services; });

    auto instructions = [](u32 n) {
        for (u32 i = 0; i < n; ++i) runtime_tick(1);
    };
    instructions(16384);  // first check: starts the 8 ms window
    EXPECT_EQ(services, 0);
    g_fake_now += 7'999'999;
    instructions(16384);  // not yet 8 ms
    EXPECT_EQ(services, 0);
    g_fake_now += 1;
    instructions(16383);  // 8 ms, but between two checks
    EXPECT_EQ(services, 0);
    instructions(1);
    EXPECT_EQ(services, 1);
    g_fake_now += 50'000'000;
    instructions(16383);
    EXPECT_EQ(services, 1);
    instructions(1);
    EXPECT_EQ(services, 2);

    // Without a hook nothing is counted.
    runtime_set_host_service_hook({});
    const u32 divider = g_service_tick_divider;
    instructions(10);
    EXPECT_EQ(g_service_tick_divider, divider);
    korvane::platform::set_clocks(nullptr);
}

// ---- Developer aids, read once per process ----

TEST_F(Timing, CycleProbeLogsTicksInsideItsWindow) {
    if (kvtest::in_child()) {
        g_tick_ctx = "finterp";
        g_cpu.R[15] = 0x08000124;
        g_cpu.cpsr = 0x6000001F;
        runtime_tick(4);  // clock 0 -> 4: below the window
        runtime_tick(6);  // 4 -> 10
        runtime_tick(2);  // 10 -> 12
        runtime_tick(1);  // 12: above
        g_tick_ctx = "gen";
        return;
    }
    const kvtest::ChildResult r = kvtest::run_test_in_child("Timing.CycleProbeLogsTicksInsideItsWindow",
                                                            {{"KORVANE_CYC_LO", "4"}, {"KORVANE_CYC_HI", "10"}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("[cycprobe] tick         [finterp] +6  clk=4->10  pc=08000124 cpsr=6000001f\n"
                         "[cycprobe] tick         [finterp] +2  clk=10->12  pc=08000124 cpsr=6000001f\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("clk=0->4"), std::string::npos);
    EXPECT_EQ(r.err.find("clk=12->"), std::string::npos);
}

TEST_F(Timing, ScanlineProfilerReportsAtExit) {
    if (kvtest::in_child()) {
        std::printf("profiler=%d\n", g_phase_prof ? 1 : 0);
        for (u32 i = 0; i < gba::GbaPpu::kCyclesPerLine * 3 / 8; ++i) runtime_tick(8);
        EXPECT_EQ(g_prof_scanline_count, g_phase_prof ? 3u : 0u);
        return;
    }
    for (const char* value : {"", "1", "00"}) {
        const kvtest::ChildResult r =
            kvtest::run_test_in_child("Timing.ScanlineProfilerReportsAtExit", {{"KORVANE_PHASE_PROF", value}});
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("profiler=1"), std::string::npos) << value;
        EXPECT_NE(r.err.find("[phase] render_scanline: "), std::string::npos) << value << r.err;
        EXPECT_NE(r.err.find(" ns over 3 calls (avg "), std::string::npos) << value << r.err;
    }
    const kvtest::ChildResult off =
        kvtest::run_test_in_child("Timing.ScanlineProfilerReportsAtExit", {{"KORVANE_PHASE_PROF", "0"}});
    ASSERT_EQ(off.exit_code, 0) << off.err;
    EXPECT_NE(off.out.find("profiler=0"), std::string::npos);
    EXPECT_EQ(off.err.find("[phase]"), std::string::npos);
}

}  // namespace
