// The present-in-place frame hook and the pause wait, over a scripted source
// of input snapshots and replaced clocks: the battery-save debounce, the
// fast-forward skip, a state load inside the hook, the windowed frame limit,
// the frame-phase records and the pause wait's cadence and resume.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "src/platform/clock.h"
#include "src/runtime/host/host_window.h"
#include "src/runtime/session/battery_save.h"
#include "src/runtime/session/host_platform.h"
#include "src/runtime/session/present_hook.h"
#include "src/runtime/session/state_slots.h"
#include "tests/src/runtime/session/session_fixture.h"

namespace {

using namespace korvane;

struct FakePresentTime {
    static inline i64 now = 0;
    static inline std::vector<i64> sleeps;
    static i64 steady() { return now; }
    static i64 wall() { return now; }
    static void sleep(i64 ns) {
        sleeps.push_back(ns);
        now += ns;
    }
    static void yield() { now += 1000; }
};

class PresentHook : public session_test::SessionFixture {
protected:
    PresentHook() {
        FakePresentTime::now = 1'000'000'000;
        FakePresentTime::sleeps.clear();
        platform::set_clocks(&clocks_);
        pacer = std::make_unique<FramePacer>(59.72750056960583);
        session.pacer = pacer.get();
        args.state_dir = dir.path();
        args.save_path = dir.file("game.sav");
        args.quiet = true;
        session.frame_buffer.assign(240 * 160 * 3, 0);
        session.input_source = [this] {
            ++pumps;
            HostInputSnapshot in;
            if (!inputs.empty()) {
                in = inputs.front();
                inputs.pop_front();
            }
            return in;
        };
    }
    ~PresentHook() override { platform::set_clocks(nullptr); }

    // The picture processor finishes `frame`, and the hook runs.
    bool frame_done(u64 frame) {
        ppu->frame_counter = frame;
        session.sync_frames = frame;
        return session_present_hook(session);
    }

    const platform::Clocks clocks_{FakePresentTime::steady, FakePresentTime::wall, FakePresentTime::sleep, FakePresentTime::yield};
    std::unique_ptr<FramePacer> pacer;
    std::deque<HostInputSnapshot> inputs;
    int pumps = 0;
};

TEST_F(PresentHook, SameFrameAgainDoesNothing) {
    frame_done(1);
    const i64 deadline = pacer->deadline_ns;
    EXPECT_FALSE(frame_done(1));
    EXPECT_EQ(pumps, 1);
    EXPECT_EQ(session.presented, 1u);
    EXPECT_EQ(pacer->deadline_ns, deadline);
    session.quit = true;
    EXPECT_TRUE(frame_done(1)) << "the quit flag is answered all the same";
}

TEST_F(PresentHook, BatteryDebounce) {
    bus->save.configure_sram(0x8000);
    struct Case {
        const char* name;
        bool every_frame;
        std::vector<u64> flushes;
    };
    // Flushes 600 frames after the first unflushed change however busy the
    // game is, else 60 frames after the last one.
    for (const Case& c : {Case{"a write on every frame", true, {601, 1201}},
                          Case{"a single write", false, {61}}}) {
        SCOPED_TRACE(c.name);
        session_battery_begin(session, 0);
        std::vector<u64> flushed;
        for (u64 f = 1; f <= 1300; ++f) {
            if (c.every_frame) bus->save.sram_write(0, static_cast<u8>(f));
            if (!c.every_frame && f == 1) bus->save.sram_write(0x100, 0x77);
            const bool dirty = bus->save.dirty;
            session.last_presented_frame = f - 1;
            frame_done(f);
            if (dirty && !bus->save.dirty) flushed.push_back(f);
        }
        EXPECT_EQ(std::vector<u64>(flushed.begin(), flushed.begin() + std::min(flushed.size(), c.flushes.size())),
                  c.flushes);
        if (!c.every_frame) {
            EXPECT_EQ(flushed.size(), 1u);
        }
    }
}

// Fast-forward x3: frames 1 and 2 of each triple are neither presented nor
// paced, frame 3 is presented and waits one period; no sound reaches the
// window; every frame has its phase record.
TEST_F(PresentHook, FastForwardSkipsAndPacesEveryThirdFrame) {
    session.frame_phase.path = dir.file("phase.csv");
    session.fast_forward = true;
    session.fast_forward_multiplier = 3;
    HostInputSnapshot held;
    held.fast_forward = true;
    for (u64 f = 1; f <= 6; ++f) {
        inputs.push_back(held);
        const i64 deadline = pacer->deadline_ns;
        const u64 presented = session.presented;
        frame_done(f);
        SCOPED_TRACE(testing::Message() << "frame " << f);
        if (f % 3 == 0) {
            EXPECT_EQ(session.presented, presented + 1);
            EXPECT_EQ(pacer->deadline_ns, deadline + pacer->period_ns) << "one period";
        } else {
            EXPECT_EQ(session.presented, presented);
            EXPECT_EQ(pacer->deadline_ns, deadline) << "not paced";
        }
    }
    EXPECT_EQ(session.frame_phase.count, 6u);
    EXPECT_EQ(session.frame_phase.entries[5].frame, 6u);
}

TEST_F(PresentHook, StateLoadInsideTheHookWaitsOneFrameAndUnwinds) {
    frame_done(10);
    ASSERT_TRUE(debug::save_state(session_state_slot_path(args, 1).c_str(), session_snapshot_context(session),
                                  nullptr));
    frame_done(500);
    HostInputSnapshot load;
    load.load_slot = 1;
    inputs.push_back(load);
    FakePresentTime::now = pacer->deadline_ns - 5;
    const i64 deadline = pacer->deadline_ns;
    g_frame_present_unwind = false;
    g_in_frame_present_hook = true;
    testing::internal::CaptureStdout();
    const bool quit = frame_done(501);
    testing::internal::GetCapturedStdout();
    g_in_frame_present_hook = false;
    EXPECT_FALSE(quit);
    EXPECT_TRUE(g_frame_present_unwind) << "the runtime unwinds the replaced call chain";
    g_frame_present_unwind = false;
    EXPECT_EQ(ppu->frame_counter, 10u);
    EXPECT_EQ(session.last_presented_frame, 10u);
    // The load reset the pacer: the wait is one period from the load, not
    // 490 frames.
    EXPECT_EQ(pacer->deadline_ns, FakePresentTime::now + pacer->period_ns);
    EXPECT_LE(FakePresentTime::now - (deadline - 5), 2 * pacer->period_ns);
}

TEST_F(PresentHook, FrameLimitEndsOnTheHundredthPresentedFrame) {
    args.frames = 100;
    for (u64 f = 1; f <= 99; ++f) ASSERT_FALSE(frame_done(f)) << f;
    EXPECT_TRUE(frame_done(100));
    EXPECT_TRUE(session.quit);
    EXPECT_EQ(session.presented, 100u);
}

// The pause wait services the host and presents once per 10 ms sleep; the
// unpause resets the pacer and drops the pending sound.
TEST_F(PresentHook, PauseWaitCadenceAndResume) {
    session.paused = true;
    for (int i = 0; i < 4; ++i) inputs.emplace_back();
    HostInputSnapshot resume;
    resume.toggle_pause = true;
    inputs.push_back(resume);
    bus->audio.ring_write = bus->audio.ring_read + 512;
    EXPECT_FALSE(session_pause_wait(session));
    EXPECT_EQ(pumps, 5);
    EXPECT_EQ(FakePresentTime::sleeps, std::vector<i64>(5, kPauseWaitSleepNs));
    EXPECT_FALSE(session.in_pause_wait.load());
    EXPECT_EQ(pacer->deadline_ns, FakePresentTime::now + pacer->period_ns);
    EXPECT_EQ(bus->audio.ring_read, bus->audio.ring_write);

    // Not paused: nothing happens, the pacer is left alone.
    const i64 deadline = pacer->deadline_ns;
    EXPECT_FALSE(session_pause_wait(session));
    EXPECT_EQ(pumps, 5);
    EXPECT_EQ(pacer->deadline_ns, deadline);

    // The quit flag leaves at once.
    session.debug_pause = true;
    session.quit = true;
    EXPECT_TRUE(session_pause_wait(session));
    EXPECT_EQ(pumps, 5);
}

TEST_F(PresentHook, QuitDuringAPauseEndsTheWait) {
    session.paused = true;
    HostInputSnapshot quit;
    quit.quit = true;
    inputs.emplace_back();
    inputs.push_back(quit);
    EXPECT_TRUE(session_pause_wait(session));
    EXPECT_EQ(pumps, 2);
    EXPECT_EQ(FakePresentTime::sleeps.size(), 2u);
}

}  // namespace
