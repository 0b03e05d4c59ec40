// The touch hub across threads, as the program uses it: the window's event
// pump submits on one thread while the session drains on another and the
// debug server reads, configures and queues scripts on a third. Built also
// with ThreadSanitizer, which reports any access outside the hub's mutex.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "src/runtime/host/touch_hub.h"

namespace {

using namespace korvane;

TouchEvent press(TouchPhase phase, u32 t_ms) {
    TouchEvent e;
    e.t_ms = t_ms;
    e.pointer = 1;
    e.phase = phase;
    e.dx = 480;
    e.dy = 320;
    e.vx = 120;
    e.vy = 80;
    e.in_view = true;
    return e;
}

// The pump submits taps, window-built gestures and key samples; the session
// drains every frame; the debug thread reads and reconfigures. Every event and
// gesture reaches exactly one batch, in order, with that batch's frame.
TEST(TouchHubThreads, SubmissionsDrainsAndReadsInterleave) {
    auto owned = std::make_unique<TouchHub>();
    TouchHub& hub = *owned;
    // The drains' clock runs with the scheduling; no press may turn into a
    // long press on it.
    constexpr u32 kNoLongPress = 1'000'000'000;
    hub.set_timing(350, kNoLongPress);
    constexpr u32 kTaps = 5000;
    std::atomic<u64> drained_events{0};
    std::atomic<bool> pump_done{false};
    std::atomic<bool> stop_reader{false};

    std::thread pump([&] {
        for (u32 i = 0; i < kTaps; ++i) {
            // Stay well inside what one drain keeps, whatever the scheduling.
            while (hub.events_total() - drained_events.load() > 4000) std::this_thread::yield();
            hub.submit(press(TouchPhase::down, 2 * i));
            hub.submit(press(TouchPhase::up, 2 * i + 1));
            hub.advance(2 * i + 1);
            if (i % 100 == 0) {
                Gesture back;
                back.kind = GestureKind::back;
                hub.submit_gesture(back);
            }
            hub.take_host_actions();
        }
        pump_done = true;
    });
    std::thread reader([&] {
        TouchPresentation p;
        while (!stop_reader.load()) {
            hub.set_presentation(p);
            hub.set_claims(hub.claims() | 0x20);
            hub.set_timing(350, kNoLongPress);
            float vx = 0, vy = 0;
            hub.drawable_to_view(480, 320, &vx, &vy);
            EXPECT_FLOAT_EQ(vx, 120);
            hub.points();
            hub.gesture_config();
            hub.presentation();
            hub.script_active();
            hub.diagnostics_json();
        }
    });

    std::vector<u64> event_seqs;
    std::vector<u64> gesture_seqs;
    u64 taps = 0;
    for (u64 frame = 1;; ++frame) {
        const bool last = pump_done.load();
        TouchFrameBatch batch = hub.drain(frame, static_cast<u32>(frame));
        hub.record_key_synth(KeySynthSample{frame, 0x3FF, 0x3FF, 0x3FF});
        for (const TouchEvent& e : batch.events) {
            EXPECT_EQ(e.frame, frame);
            event_seqs.push_back(e.seq);
        }
        for (const Gesture& g : batch.gestures) {
            EXPECT_EQ(g.frame, frame);
            gesture_seqs.push_back(g.seq);
            taps += g.kind == GestureKind::tap ? 1 : 0;
        }
        drained_events += batch.events.size();
        if (last) break;
    }
    pump.join();
    stop_reader = true;
    reader.join();

    ASSERT_EQ(event_seqs.size(), 2u * kTaps);
    for (size_t i = 0; i < event_seqs.size(); ++i) ASSERT_EQ(event_seqs[i], i + 1);
    for (size_t i = 0; i < gesture_seqs.size(); ++i) ASSERT_EQ(gesture_seqs[i], i + 1);
    EXPECT_EQ(taps, kTaps);
    EXPECT_EQ(gesture_seqs.size(), kTaps + kTaps / 100);
    EXPECT_EQ(hub.gestures_total(), gesture_seqs.size());
    EXPECT_GT(hub.key_synth_count(), 0u);
}

// Scripts queued from the debug thread replay in the session's drains.
TEST(TouchHubThreads, ScriptsQueuedFromAnotherThreadReplay) {
    auto owned = std::make_unique<TouchHub>();
    TouchHub& hub = *owned;
    constexpr int kScripts = 200;
    std::atomic<bool> done{false};
    std::thread debug([&] {
        for (int i = 0; i < kScripts; ++i) {
            while (hub.script_active()) std::this_thread::yield();
            hub.queue_script({TouchScriptStep{0, TouchPhase::move, 99, 10, 10, false}});
        }
        while (hub.script_active()) std::this_thread::yield();
        done = true;
    });
    int scripted = 0;
    for (u64 frame = 0; !done.load(); ++frame) {
        for (const TouchEvent& e : hub.drain(frame, 0).events) scripted += e.source == TouchSource::tcp ? 1 : 0;
        std::this_thread::yield();
    }
    debug.join();
    EXPECT_EQ(scripted, kScripts);
}

TEST(TouchHubThreads, OneProcessWideHub) {
    std::atomic<TouchHub*> seen[4] = {};
    std::vector<std::thread> threads;
    for (auto& slot : seen) threads.emplace_back([&slot] { slot = &TouchHub::instance(); });
    for (std::thread& t : threads) t.join();
    for (auto& slot : seen) EXPECT_EQ(slot.load(), &TouchHub::instance());
}

}  // namespace
