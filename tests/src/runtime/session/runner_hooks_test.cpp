// Guest slice, runner hooks, cheats, audio pump, solar brightness and the
// headless present hook.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/armv4t/miss/interp_bridge.h"
#include "src/runtime/core/runtime_timing.h"
#include "src/runtime/host/runtime_ui.h"
#include "src/runtime/host/touch_hub.h"
#include "src/runtime/session/guest_slice.h"
#include "src/runtime/session/runner_hooks.h"
#include "src/runtime/session/touch_frame_info.h"
#include "tests/src/runtime/session/session_fixture.h"

namespace {

using namespace korvane;
using ::testing::HasSubstr;

class RunnerHooks : public session_test::SessionFixture {};

// ---- Guest slice ----

TEST_F(RunnerHooks, HaltedSliceAdvancesOneFrameWhenNothingWakesTheCpu) {
    bind_runtime();
    g_cpu.cpsr = 0xD3;
    bus->io.halted = true;
    const u64 before = g_runtime_cycles;
    EXPECT_TRUE(session_guest_slice(session));
    EXPECT_EQ(g_runtime_cycles - before, kHaltedSliceBudget);
    EXPECT_EQ(session.halt_cycles, kHaltedSliceBudget);
    EXPECT_EQ(session.last_step_cycles, kHaltedSliceBudget);
    EXPECT_EQ(session.halt_steps, 1u);
    EXPECT_EQ(session.guest_steps, 1u);
    EXPECT_EQ(session.sync_frames, ppu->frame_counter);
    EXPECT_TRUE(bus->io.halted);
}

TEST_F(RunnerHooks, HaltedSliceEndsAfterTheTickThatWokeTheCpu) {
    bind_runtime();
    g_cpu.cpsr = 0xD3;
    bus->io.halted = true;
    // Something at VBlank start (line 160) wakes the CPU.
    int wakes = 0;
    runtime_set_vblank_input_hook([&] {
        bus->io.halted = false;
        ++wakes;
    });
    session_guest_slice(session);
    EXPECT_EQ(wakes, 1);
    EXPECT_FALSE(bus->io.halted);
    EXPECT_EQ(session.halt_cycles, 160u * 1232);
    EXPECT_EQ(session.last_step_cycles, session.halt_cycles);

    // The next slice finds the CPU running and ends with no cycles of its own.
    g_force_interp = 1;
    session_guest_slice(session);
    g_force_interp = 0;
    EXPECT_EQ(session.last_step_cycles, 0u);
    EXPECT_EQ(session.halt_steps, 1u);
    EXPECT_EQ(session.guest_steps, 2u);
}

// A HALT entered while the devices still lag the clock ends at the event that
// requests the interrupt, not that many cycles after it: here the HBlank of
// line 0, with all but 60 cycles of the budget not yet given to the devices.
// With every device shortcut and with none.
class HaltedWake : public RunnerHooks, public ::testing::WithParamInterface<bool> {
protected:
    void TearDown() override { runtime_timing::set_device_fast_paths({}); }
};

TEST_P(HaltedWake, HaltedSliceWakesAtTheEventWhateverTheDevicesStillOwe) {
    if (!GetParam()) {
        runtime_timing::set_device_fast_paths(
            {false, false, false, false, false, false, false, false, false, false, false, false, false, false});
    }
    bind_runtime();
    g_cpu.cpsr = 0xD3;  // the request ends HALT; with CPSR.I set no handler runs
    bus_write_u16(0x04000004, 0x0010);  // DISPSTAT: HBlank interrupt
    bus_write_u16(0x04000200, 0x0002);  // IE: HBlank
    bus_write_u16(0x04000208, 0x0001);  // IME
    ASSERT_EQ(g_runtime_cycles, 0u);
    runtime_resync_horizon();
    runtime_tick(1);  // past the sound unit's first event, due at once
    runtime_mmio_catch_up();
    ASSERT_EQ(g_runtime_cycles, 1u);
    const u32 hblank = gba::GbaPpu::kHBlankDot * gba::GbaPpu::kCyclesPerDot;  // the HBlank interrupt's cycle
    const u32 owed = static_cast<u32>(g_event_budget) - 60;
    runtime_tick(owed);
    ASSERT_EQ(g_pending_cycles, owed);
    bus->io.halted = true;
    session_guest_slice(session);
    EXPECT_FALSE(bus->io.halted);
    EXPECT_EQ(session.halt_cycles, hblank - 1 - owed);
    EXPECT_EQ(g_runtime_cycles, hblank + 7);  // waking takes 7 cycles
    EXPECT_EQ(ppu->line, 0u);
    EXPECT_EQ(ppu->dot * gba::GbaPpu::kCyclesPerDot + ppu->cycle_remainder, hblank + 7);
}

INSTANTIATE_TEST_SUITE_P(DeviceShortcuts, HaltedWake, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "On" : "Off"; });

// ---- Cheats ----

TEST_F(RunnerHooks, CheatListParsesAndReportsEachEntry) {
    testing::internal::CaptureStderr();
    session.cheats = session_parse_cheats(
        "2000000:16:1234;;203FFFF:16:1;203FFFF:8:AB;3007FFC:32:DEADBEEF;2000010:24:1;zz:8:1;4000000:8:1", *bus);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "[korvane:runtime] cheat outside RAM ignored: 203FFFF:16:1\n"
              "[korvane:runtime] invalid cheat ignored: 2000010:24:1\n"
              "[korvane:runtime] invalid cheat ignored: zz:8:1\n"
              "[korvane:runtime] cheat outside RAM ignored: 4000000:8:1\n"
              "[korvane:runtime] cheats=ENABLED count=3 (validation only)\n");
    ASSERT_EQ(session.cheats.size(), 3u);

    session_frame_start_hook(session);
    EXPECT_EQ(bus->ewram[0], 0x34);
    EXPECT_EQ(bus->ewram[1], 0x12);
    EXPECT_EQ(bus->ewram[0x3FFFF], 0xAB);
    EXPECT_EQ(bus->iwram[0x7FFC], 0xEF);
    EXPECT_EQ(bus->iwram[0x7FFF], 0xDE);
    // The pokes count as writes of their pages, so code there is compared again.
    for (const u32 address : {0x02000000u, 0x0203FFFFu, 0x03007FFCu})
        EXPECT_NE(bus->ram_writes[gba::ram_write_page(address)], 0u) << std::hex << address;
    bus->ewram[0] = 0;
    session_frame_start_hook(session);  // repeated every frame
    EXPECT_EQ(bus->ewram[0], 0x34);

    testing::internal::CaptureStderr();
    EXPECT_TRUE(session_parse_cheats(";;;", *bus).empty());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[korvane:runtime] cheats=ENABLED count=0 (validation only)\n");
}

TEST_F(RunnerHooks, CheatMemoryTakesTheFullBusPath) {
    cheat_bus_write16(bus.get(), 0x02000010, 0xBEEF);
    EXPECT_EQ(cheat_bus_read16(bus.get(), 0x02000010), 0xBEEF);
    cheat_bus_write8(bus.get(), 0x03000001, 0x7F);
    EXPECT_EQ(bus->iwram[1], 0x7F);
    cheat_bus_write16(bus.get(), 0x04000208, 1);  // IME through the I/O registers
    EXPECT_EQ(bus->io.ime(), 1);
}

// ---- Frame start and VBlank input ----

FrameStartInfo g_seen_start;
int g_start_calls;
void record_frame_start(const FrameStartInfo* info) {
    g_seen_start = *info;
    ++g_start_calls;
}

TEST_F(RunnerHooks, GameFrameStartSeesTheFrameAndView) {
    options.frame_start_hook = record_frame_start;
    g_start_calls = 0;
    ppu->frame_counter = 42;
    ppu->set_view_margins(8, 10, 0, 0);
    session_frame_start_hook(session);
    ASSERT_EQ(g_start_calls, 1);
    EXPECT_EQ(g_seen_start.frame, 42u);
    EXPECT_EQ(g_seen_start.view_width, 240u + ppu->margin_left + ppu->margin_right);
    EXPECT_EQ(g_seen_start.margin_left, ppu->margin_left);
    EXPECT_EQ(g_seen_start.view_height, 160u);
    EXPECT_EQ(g_seen_start.io_registers, bus->io.regs);
    EXPECT_EQ(g_seen_start.io_size, 1024u);
    EXPECT_EQ(g_seen_start.state_epoch, g_runtime_state_epoch);

    options.frame_start_hook = nullptr;
    session_game_frame_start(session);
    EXPECT_EQ(g_start_calls, 1);
}

TouchFrameInfo g_seen_touch;
int g_policy_calls;
u16 press_a_and_up(const TouchFrameInfo* info) {
    g_seen_touch = *info;
    ++g_policy_calls;
    return 0xFFBE;  // A and UP pressed; bits above 10 dropped
}

TEST_F(RunnerHooks, VblankInputSynthesizesKeysFromThePolicy) {
    TouchHub& hub = TouchHub::instance();
    hub.reset_for_tests();
    hub.set_presentation(TouchPresentation{});
    TouchEvent down;
    down.pointer = 3;
    down.vx = 20;
    down.t_ms = touch_clock_ms();  // not yet a long press at the drain, whenever the clock started
    hub.submit(down);
    options.input_policy = press_a_and_up;
    g_policy_calls = 0;
    ppu->frame_counter = 9;
    ppu->margin_left = 8;
    bus->io.set_keyinput(0x3F7);
    session_vblank_input_hook(session);
    ASSERT_EQ(g_policy_calls, 1);
    EXPECT_EQ(g_seen_touch.frame, 9u);
    EXPECT_EQ(g_seen_touch.host_keys, 0x3F7);
    EXPECT_EQ(g_seen_touch.ewram, bus->ewram);
    EXPECT_EQ(g_seen_touch.iwram, bus->iwram);
    EXPECT_EQ(g_seen_touch.margins[0], 8u);
    EXPECT_EQ(g_seen_touch.layout_width, 960);
    EXPECT_FLOAT_EQ(g_seen_touch.px_per_mm, 6.0f);
    EXPECT_FLOAT_EQ(g_seen_touch.view_px_per_mm, 1.5f);
    // The frame's touch input: the event, stamped with the frame, and the
    // pointer still down. The arrays live only during the call.
    EXPECT_EQ(g_seen_touch.event_count, 1u);
    EXPECT_EQ(g_seen_touch.gesture_count, 0u);
    EXPECT_EQ(g_seen_touch.point_count, 1u);
    EXPECT_EQ(bus->io.synthesized_keyinput, 0x3BE);
    EXPECT_EQ(bus->io.read16(0x130), 0x3B6);  // physical AND synthesized
    EXPECT_EQ(hub.event_ring_entry(0).frame, 9u);
    ASSERT_EQ(hub.key_synth_count(), 1u);
    const KeySynthSample sample = hub.key_synth_ring_entry(0);
    EXPECT_EQ(sample.frame, 9u);
    EXPECT_EQ(sample.host, 0x3F7);
    EXPECT_EQ(sample.synth, 0x3BE);
    EXPECT_EQ(sample.composed, 0x3B6);

    // An input replay releases every synthesized key and skips the policy.
    session.input_replay_active = true;
    session_vblank_input_hook(session);
    EXPECT_EQ(g_policy_calls, 1);
    EXPECT_EQ(bus->io.synthesized_keyinput, 0x3FF);
    EXPECT_EQ(hub.key_synth_ring_entry(1).synth, 0x3FF);
    hub.reset_for_tests();
}

TEST_F(RunnerHooks, AnOpenSettingsMenuKeepsThePolicyFromTheKeys) {
    const RecompRuntimeUiItem item{"k", "S", "K", nullptr, RECOMP_RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr, 0, nullptr};
    RecompRuntimeUiSpec spec{};
    spec.items = &item;
    spec.item_count = 1;
    RecompRuntimeUi* menu = recomp_runtime_ui_create(&spec);
    ASSERT_NE(menu, nullptr);
    session.menu = menu;
    options.input_policy = press_a_and_up;
    g_policy_calls = 0;

    session_vblank_input_hook(session);  // closed: the policy runs
    EXPECT_EQ(g_policy_calls, 1);
    EXPECT_EQ(bus->io.synthesized_keyinput, 0x3BE);

    recomp_runtime_ui_handle_input(menu, RECOMP_RUNTIME_UI_INPUT_TOGGLE, 1, 0);
    session_vblank_input_hook(session);  // open: every synthesized key released
    EXPECT_EQ(g_policy_calls, 1);
    EXPECT_EQ(bus->io.synthesized_keyinput, 0x3FF);

    session.menu = nullptr;
    recomp_runtime_ui_destroy(menu);
}

// ---- Audio pump ----

TEST_F(RunnerHooks, AudioPumpEmptiesTheRingBlockByBlock) {
    for (u32 i = 0; i < 5000; ++i) bus->audio.ring_push(gba::GbaAudio::StereoFrame{static_cast<i16>(i), 0}, 2);
    session.audio_epoch = g_runtime_state_epoch;
    EXPECT_EQ(session_audio_pump(session), 5000u);
    EXPECT_EQ(bus->audio.ring_read, bus->audio.ring_write);
    EXPECT_EQ(session_audio_pump(session), 0u);

    // Fast-forward drains and drops.
    for (u32 i = 0; i < 3000; ++i) bus->audio.ring_push(gba::GbaAudio::StereoFrame{static_cast<i16>(i), 0}, 1);
    session.fast_forward = true;
    EXPECT_EQ(session_audio_pump(session), 0u);
    EXPECT_EQ(bus->audio.ring_read, bus->audio.ring_write);

    // A new state epoch (a loaded state) drops what was queued.
    for (u32 i = 0; i < 100; ++i) bus->audio.ring_push(gba::GbaAudio::StereoFrame{static_cast<i16>(i), 0}, 2);
    ++g_runtime_state_epoch;
    session.fast_forward = false;
    EXPECT_EQ(session_audio_pump(session), 0u);
    EXPECT_EQ(session.audio_epoch, g_runtime_state_epoch);
    EXPECT_EQ(bus->audio.ring_read, bus->audio.ring_write);
}

// The machine stays as loaded (its sound ring too: the pump drops what is
// queued when it sees the new epoch); the clock restarts.
TEST_F(RunnerHooks, AfterLoadStepsKeepTheMachineAndResetTheClock) {
    for (u32 i = 0; i < 10; ++i) bus->audio.ring_push(gba::GbaAudio::StereoFrame{static_cast<i16>(i), 0}, 2);
    const u64 ring_read = bus->audio.ring_read;
    bus->io.set_keyinput(0x3F0);
    ppu->frame_counter = 321;
    g_runtime_cycles = 999;
    const u64 epoch = g_runtime_state_epoch;
    session_after_state_load(session);
    EXPECT_EQ(bus->audio.ring_read, ring_read);
    EXPECT_NE(bus->audio.ring_read, bus->audio.ring_write);
    EXPECT_EQ(session.sync_frames, 321u);
    EXPECT_EQ(g_runtime_cycles, 0u);
    EXPECT_EQ(g_runtime_state_epoch, epoch + 1);
    EXPECT_EQ(bus->io.physical_keyinput, 0x3F0);

    std::string error;
    EXPECT_FALSE(session_load_state_file(session, dir.file("none.state"), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(g_runtime_state_epoch, epoch + 1);
}

// ---- Solar brightness and the headless present hook ----

int game_brightness() { return 300; }

TEST(SolarBrightness, OverrideThenGameThenZero) {
    g_solar_override_step = -1;
    g_solar_game_provider = nullptr;
    EXPECT_EQ(solar_host_brightness(), 0);
    g_solar_game_provider = game_brightness;
    EXPECT_EQ(solar_host_brightness(), 255);
    for (int step = 0; step < 9; ++step) {
        g_solar_override_step = step;
        EXPECT_EQ(solar_host_brightness(), kSolarSteps[step]);
    }
    g_solar_override_step = -1;
    g_solar_game_provider = nullptr;
}

TEST_F(RunnerHooks, HeadlessPresentHookCountsFromTheStartFrame) {
    session.start_frame = 100;
    ppu->frame_counter = 100;
    args.frames = 0;
    EXPECT_TRUE(session_headless_present_hook(session));
    args.frames = 3;
    ppu->frame_counter = 102;
    EXPECT_FALSE(session_headless_present_hook(session));
    ppu->frame_counter = 103;
    EXPECT_TRUE(session_headless_present_hook(session));
    args.frames = -1;
    ppu->frame_counter = 1'000'000'000;
    EXPECT_FALSE(session_headless_present_hook(session));
}

}  // namespace
