// The touch hub: numbering and rings, host actions, coordinate mapping,
// scripted touches, frame stamping and the touch clock. Each test uses a hub
// of its own.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "src/platform/clock.h"
#include "src/runtime/host/touch_hub.h"

namespace {

using namespace korvane;
using K = GestureKind;

// Builds an event as a window would submit it, with both coordinate pairs filled in. The view pair
// assumes the default scale of 4, so dx 300 gives vx 75, and in_view is true whatever the
// position. The sequence number is left for the hub to assign.
TouchEvent finger(TouchPhase phase, i32 pointer, u32 t_ms, float dx, float dy) {
    TouchEvent e;
    e.t_ms = t_ms;
    e.pointer = pointer;
    e.phase = phase;
    e.dx = dx;
    e.dy = dy;
    e.vx = dx / 4;
    e.vy = dy / 4;
    e.in_view = true;
    return e;
}

// Leaves the other fields at their defaults, among them one finger, even for the kinds named after
// two or three.
Gesture gesture_of(GestureKind kind) {
    Gesture g;
    g.kind = kind;
    return g;
}

std::vector<u64> seqs_of(const std::vector<TouchEvent>& events) {
    std::vector<u64> out;
    for (const TouchEvent& e : events) out.push_back(e.seq);
    return out;
}

class TouchHubTest : public ::testing::Test {
protected:
    // A new hub for each test starts numbering at 1 with the default presentation and timing. The
    // owner must stay declared before the reference, since members are initialised in that order.
    std::unique_ptr<TouchHub> owned = std::make_unique<TouchHub>();
    TouchHub& hub = *owned;
};

// ---- Numbering and rings ----

TEST_F(TouchHubTest, EventsAreNumberedIntoTheRingAndTheNewestReachTheDrain) {
    hub.submit(finger(TouchPhase::move, 5, 1, 0, 0));  // a pointer that is not down: stored all the same
    EXPECT_EQ(hub.event_ring_entry(0).seq, 1u);
    EXPECT_EQ(hub.event_ring_entry(0).pointer, 5);
    // Sequence numbers start at 1, so 0 marks a slot that has not been written.
    EXPECT_EQ(hub.event_ring_entry(1).seq, 0u);  // initially zero

    // The ring has 8192 slots and event n goes to slot (n - 1) % 8192: number 8193 lands in slot
    // 0, where number 1 was.
    for (u32 i = 2; i <= 8193; ++i) hub.submit(finger(TouchPhase::move, 5, i, 0, 0));
    EXPECT_EQ(hub.events_total(), 8193u);
    EXPECT_EQ(hub.event_ring_entry(0).seq, 8193u);  // the 8193rd overwrote the first
    EXPECT_EQ(hub.event_ring_entry(0).t_ms, 8193u);

    const TouchFrameBatch batch = hub.drain(40, 9000);
    // A drain hands over no more than the ring holds. After 8193 events the oldest is lost and the
    // batch runs from 2 to 8193, while the total still counts them all.
    ASSERT_EQ(batch.events.size(), 8192u);
    EXPECT_EQ(batch.events.front().seq, 2u);
    EXPECT_EQ(batch.events.back().seq, 8193u);
    EXPECT_TRUE(batch.gestures.empty());
    EXPECT_EQ(batch.clock_ms, 9000u);

    // The next batch starts afresh and numbering goes on.
    hub.submit(finger(TouchPhase::move, 5, 1, 0, 0));
    EXPECT_EQ(seqs_of(hub.drain(41, 9017).events), std::vector<u64>{8194});
    EXPECT_EQ(hub.events_total(), 8194u);
}

TEST_F(TouchHubTest, GesturesAreNumberedAndTheNewestReachTheDrain) {
    EXPECT_EQ(hub.gesture_ring_entry(7).fingers, 1);  // initially default gestures
    // The gesture ring is half as long, 4096 slots, so number 4097 takes slot 0 and the batch
    // begins with number 2.
    for (int i = 0; i < 4097; ++i) hub.submit_gesture(gesture_of(K::tap));
    EXPECT_EQ(hub.gestures_total(), 4097u);
    EXPECT_EQ(hub.gesture_ring_entry(0).seq, 4097u);
    const TouchFrameBatch batch = hub.drain(3, 0);
    ASSERT_EQ(batch.gestures.size(), 4096u);
    EXPECT_EQ(batch.gestures.front().seq, 2u);

    // Recognised gestures share the numbering.
    hub.submit(finger(TouchPhase::down, 1, 0, 100, 100));
    // Down and up at the same place 30 ms apart make a tap. It gets number 4098, straight after
    // the submitted ones, because both ways in draw from one counter.
    hub.submit(finger(TouchPhase::up, 1, 30, 100, 100));
    const TouchFrameBatch next = hub.drain(4, 40);
    ASSERT_EQ(next.gestures.size(), 1u);
    EXPECT_EQ(next.gestures[0].kind, K::tap);
    EXPECT_EQ(next.gestures[0].seq, 4098u);
}

TEST_F(TouchHubTest, KeySynthSamplesFillTheirRing) {
    const KeySynthSample initial = hub.key_synth_ring_entry(5);
    // Unused samples read 0x3FF in all three masks, not 0, so a report must go by the count to
    // tell them from recorded ones.
    EXPECT_EQ(initial.host, 0x3FF);
    EXPECT_EQ(initial.synth, 0x3FF);
    EXPECT_EQ(initial.composed, 0x3FF);
    // 16385 samples for 16384 slots: the last one, frame 16384, replaces frame 0 in slot 0, while
    // slot 1 still holds frame 1.
    for (u64 n = 0; n <= 16384; ++n) hub.record_key_synth(KeySynthSample{n, 0x3F0, 0x3FE, 0x3F0});
    EXPECT_EQ(hub.key_synth_count(), 16385u);
    EXPECT_EQ(hub.key_synth_ring_entry(0).frame, 16384u);
    EXPECT_EQ(hub.key_synth_ring_entry(1).frame, 1u);
    EXPECT_EQ(hub.key_synth_ring_entry(1).synth, 0x3FE);
}

// Everything handed over carries the frame of the drain that hands it over,
// in the batch and in the rings; until then, what the submitter set.
TEST_F(TouchHubTest, TheDrainStampsItsFrame) {
    TouchEvent down = finger(TouchPhase::down, 1, 0, 100, 100);
    // A frame number that no drain uses, to tell the submitter's value from the one stamped later.
    down.frame = 77;
    hub.submit(down);
    hub.submit(finger(TouchPhase::move, 1, 10, 300, 100));  // a drag begins
    EXPECT_EQ(hub.event_ring_entry(0).frame, 77u);
    // The gesture is recognised during submit, so it stands in the ring before any drain, with
    // frame 0 until one stamps it.
    EXPECT_EQ(hub.gesture_ring_entry(0).kind, K::drag_begin);
    EXPECT_EQ(hub.gesture_ring_entry(0).frame, 0u);

    const TouchFrameBatch batch = hub.drain(12, 20);
    ASSERT_EQ(batch.events.size(), 2u);
    ASSERT_EQ(batch.gestures.size(), 1u);
    EXPECT_EQ(batch.events[0].frame, 12u);
    EXPECT_EQ(batch.events[1].frame, 12u);
    EXPECT_EQ(batch.gestures[0].frame, 12u);
    EXPECT_EQ(hub.event_ring_entry(0).frame, 12u);
    EXPECT_EQ(hub.event_ring_entry(1).frame, 12u);
    EXPECT_EQ(hub.gesture_ring_entry(0).frame, 12u);
    ASSERT_EQ(batch.points.size(), 1u);
    EXPECT_TRUE(batch.points[0].moved);
    // Points are given in view pixels: drawable 300 at a scale of 4 is 75.
    EXPECT_FLOAT_EQ(batch.points[0].x, 75);

    // A later drain does not restamp what an earlier one handed over.
    hub.drain(13, 30);
    EXPECT_EQ(hub.event_ring_entry(1).frame, 12u);
}

// ---- Host actions ----

TEST_F(TouchHubTest, HostActionsFollowTheClaims) {
    struct Case {
        GestureKind kind;
        u32 claims;
        bool host_action;
    };
    // Long press has the claim bit 0x2 and back has 0x20. 0xFFFFFFDD sets every bit except these
    // two, so a long press still goes to the host. A three-finger tap is a host action even with
    // all bits set, and tap, two-finger tap and swipe are none even with no bit set.
    const Case cases[] = {
        {K::long_press, 0x2, false},  {K::long_press, 0, true},        {K::long_press, 0xFFFFFFDD, true},
        {K::back, 0x20, false},       {K::back, 0, true},              {K::back, 0x2, true},
        {K::three_finger_tap, 0xFFFFFFFF, true}, {K::two_finger_tap, 0, false}, {K::tap, 0, false},
        {K::swipe, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(gesture_kind_name(c.kind)) + " claims " + std::to_string(c.claims));
        hub.set_claims(c.claims);
        EXPECT_EQ(hub.claims(), c.claims);
        hub.submit_gesture(gesture_of(c.kind));
        // Claims decide only about the host action: the gesture itself reaches the batch in every
        // case.
        const TouchFrameBatch batch = hub.drain(1, 0);
        ASSERT_EQ(batch.gestures.size(), 1u);
        EXPECT_EQ(batch.gestures[0].kind, c.kind);
        // Taking the actions also empties the list, so one case leaves nothing for the next.
        const std::vector<Gesture> actions = hub.take_host_actions();
        EXPECT_EQ(actions.size(), c.host_action ? 1u : 0u);
        if (c.host_action) {
            // The host gets the same numbered gesture as the batch, so the two can be matched by
            // sequence number.
            EXPECT_EQ(actions[0].seq, batch.gestures[0].seq);
        }
    }

    // A long press the recognizer fires on time passing is a host action too.
    hub.set_claims(0);
    hub.submit(finger(TouchPhase::down, 1, 1000, 100, 100));
    // 450 ms after the down, with no further event: advance alone must let the recognizer fire.
    hub.advance(1450);
    const std::vector<Gesture> actions = hub.take_host_actions();
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].kind, K::long_press);
    EXPECT_TRUE(hub.take_host_actions().empty());
}

TEST_F(TouchHubTest, OnlyTheNewest64HostActionsWait) {
    // One more than the list holds. The oldest is dropped, which leaves the numbers 2 to 65.
    for (int i = 0; i < 65; ++i) hub.submit_gesture(gesture_of(K::three_finger_tap));
    const std::vector<Gesture> actions = hub.take_host_actions();
    ASSERT_EQ(actions.size(), 64u);
    EXPECT_EQ(actions.front().seq, 2u);
    EXPECT_EQ(actions.back().seq, 65u);
}

// ---- Presentation and mapping ----

TEST_F(TouchHubTest, DrawablePointsMapOntoTheView) {
    TouchPresentation offset;  // a 3x layout 100 px from the left, view with 8 px margins
    offset.layout_x = 100;
    offset.layout_y = 40;
    offset.layout_width = 768;
    offset.layout_height = 480;
    offset.layout_scale = 3;
    // The sizes fit together: 256 view pixels times 3 are the layout's 768, and the default view
    // height of 160 times 3 is its 480.
    offset.view_width = 256;
    TouchPresentation empty;
    empty.layout_width = 0;

    struct Case {
        const char* name;
        const TouchPresentation* presentation;  // null: the default
        float x, y;
        float vx, vy;
        bool in_view;
    };
    // The view position is the distance from the layout's origin divided by the scale: with the
    // offset layout, (200, 520) gives (100 / 3, 480 / 3). The view includes 0 but not its width or
    // height, so y 160 is already outside, while drawable 959 gives 239.75 and is still inside.
    const Case cases[] = {
        {"the default maps (480, 320) to (120, 80)", nullptr, 480, 320, 120, 80, true},
        {"the origin is in the view", nullptr, 0, 0, 0, 0, true},
        {"x = view width is outside", nullptr, 960, 10, 240, 2.5f, false},
        {"the last pixel is inside", nullptr, 959, 639, 239.75f, 159.75f, true},
        {"left of the layout is outside", &offset, 99, 40, -1.0f / 3, 0, false},
        {"the layout's origin is the view's", &offset, 100, 40, 0, 0, true},
        {"below the layout is outside", &offset, 200, 520, 100.0f / 3, 160, false},
        {"layout width 0 maps nothing", &empty, 480, 320, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hub.set_presentation(c.presentation != nullptr ? *c.presentation : TouchPresentation{});
        // The start value -7 shows that the outputs are written in every case: a point outside
        // still gets its mapped position, and a layout without width gives zeros.
        float vx = -7, vy = -7;
        EXPECT_EQ(hub.drawable_to_view(c.x, c.y, &vx, &vy), c.in_view);
        EXPECT_FLOAT_EQ(vx, c.vx);
        EXPECT_FLOAT_EQ(vy, c.vy);
        float x = -7, y = -7;
        // The way back must also work for points outside the view, so those cases are mapped back
        // too.
        hub.view_to_drawable(c.vx, c.vy, &x, &y);
        if (c.presentation == &empty) {
            EXPECT_EQ(x, 0);
            EXPECT_EQ(y, 0);
        } else {
            // Thirds have no exact float value, so the round trip with scale 3 needs a tolerance.
            EXPECT_NEAR(x, c.x, 1e-3);
            EXPECT_NEAR(y, c.y, 1e-3);
        }
        EXPECT_FALSE(hub.drawable_to_view(-1, 0, nullptr, nullptr));  // null outputs are skipped
    }
}

TEST_F(TouchHubTest, PresentationAndTimingSetTheRecognizersConfiguration) {
    const TouchPresentation initial = hub.presentation();
    EXPECT_EQ(initial.drawable_width, 960);
    EXPECT_EQ(initial.layout_scale, 4);
    EXPECT_FLOAT_EQ(initial.px_per_mm, 6.0f);
    EXPECT_FLOAT_EQ(hub.gesture_config().px_per_mm, 6.0f);
    EXPECT_FLOAT_EQ(hub.gesture_config().view_per_drawable, 0.25f);

    struct Case {
        float px_per_mm;
        i32 layout_width;
        float expect_px_per_mm;
        float expect_view_per_drawable;
    };
    // The density is kept at 0.5 or more, and NaN also ends up there, so the recognizer gets no
    // unusable value. The ratio is view width over layout width, 240 / 720 in the first case. A
    // layout width of 0 or below must not be divided by, and the ratio reads 0.25.
    const Case cases[] = {
        {16.0f, 720, 16.0f, 240.0f / 720},
        {0.2f, 960, 0.5f, 0.25f},
        {std::numeric_limits<float>::quiet_NaN(), 960, 0.5f, 0.25f},
        {8.0f, 0, 8.0f, 0.25f},
        {8.0f, -4, 8.0f, 0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout_width);
        TouchPresentation p;
        p.px_per_mm = c.px_per_mm;
        p.layout_width = c.layout_width;
        p.safe_insets[2] = 44;
        hub.set_presentation(p);
        EXPECT_EQ(hub.presentation().safe_insets[2], 44);
        const GestureConfig config = hub.gesture_config();
        EXPECT_FLOAT_EQ(config.px_per_mm, c.expect_px_per_mm);
        EXPECT_FLOAT_EQ(config.view_per_drawable, c.expect_view_per_drawable);
    }

    hub.set_timing(300, 650);
    const GestureConfig config = hub.gesture_config();
    EXPECT_EQ(config.tap_ms, 300u);
    EXPECT_EQ(config.long_press_ms, 650u);
    // Setting the times leaves the density of the last presentation in place.
    EXPECT_FLOAT_EQ(config.px_per_mm, 8.0f);

    // The recognizer works with them: no long press before 650 ms.
    hub.submit(finger(TouchPhase::down, 1, 0, 100, 100));
    hub.advance(649);
    EXPECT_TRUE(hub.drain(1, 649).gestures.empty());
    hub.advance(650);
    EXPECT_EQ(hub.drain(2, 650).gestures.size(), 1u);
    // Nothing lifted the finger, so its point outlives the long press.
    EXPECT_EQ(hub.points().size(), 1u);
}

// ---- Scripts ----

TouchScriptStep step(u32 frame, TouchPhase phase, i32 pointer, float x, float y, bool drawable = false) {
    // Coordinates are view pixels unless the last argument is true, which makes them drawable
    // pixels.
    return TouchScriptStep{frame, phase, pointer, x, y, drawable};
}

TEST_F(TouchHubTest, ScriptsReplayOnTheirVirtualClock) {
    hub.set_timing(350, 60000);  // no long press gets in the way
    EXPECT_FALSE(hub.script_active());
    // Frames are relative to the start of the script, which is the next drain: frame 60 will fall
    // on drain 160. The pointer is left down on purpose, to hold the hub on the script's clock
    // after the last step.
    hub.queue_script({step(0, TouchPhase::down, 1, 120, 80), step(60, TouchPhase::move, 1, 121, 80)});
    EXPECT_TRUE(hub.script_active());

    // The starting drain replays frame 0 at the real clock.
    TouchFrameBatch batch = hub.drain(100, 5000);
    ASSERT_EQ(batch.events.size(), 1u);
    // This refers into the batch, so it may be used only until the batch is assigned again below.
    const TouchEvent& down = batch.events[0];
    EXPECT_EQ(down.t_ms, 5000u);
    EXPECT_EQ(down.source, TouchSource::tcp);
    EXPECT_EQ(down.phase, TouchPhase::down);
    EXPECT_FLOAT_EQ(down.dx, 480);
    EXPECT_FLOAT_EQ(down.dy, 320);
    EXPECT_TRUE(down.in_view);
    EXPECT_EQ(down.frame, 100u);
    EXPECT_EQ(batch.clock_ms, 5000u);

    // 5000 + 16.7427 rounds to 5017, and the 7 passed in as the real time is ignored.
    EXPECT_EQ(hub.drain(101, 7).clock_ms, 5017u);  // 16.7427 ms per frame, rounded
    for (u64 f = 102; f < 160; ++f) EXPECT_TRUE(hub.drain(f, 7).events.empty());
    batch = hub.drain(160, 7);
    ASSERT_EQ(batch.events.size(), 1u);
    // 60 frames of 16.7427 ms are 1004.56 ms, so the move falls on 5000 + 1004.56, rounded to
    // 6005. The fraction is carried along: adding a rounded 17 ms per frame would give 6020.
    EXPECT_EQ(batch.events[0].t_ms, 6005u);

    // The pointer stays down: each drain adds 17 ms and the window's time
    // does not count.
    EXPECT_EQ(hub.drain(161, 7).clock_ms, 6022u);
    // Taken as real time, this would be 95000 ms after the down, past the 60000 set for a long
    // press. The empty gestures and host actions below show that it was ignored.
    hub.advance(100000);
    batch = hub.drain(162, 7);
    EXPECT_EQ(batch.clock_ms, 6039u);
    EXPECT_TRUE(batch.gestures.empty());
    EXPECT_TRUE(hub.take_host_actions().empty());

    // An empty script keeps the virtual clock; the next script continues it.
    hub.queue_script({});
    EXPECT_TRUE(hub.script_active());
    EXPECT_EQ(hub.drain(163, 7).clock_ms, 6056u);
    hub.queue_script({step(0, TouchPhase::up, 1, 121, 80)});
    batch = hub.drain(164, 7);
    ASSERT_EQ(batch.events.size(), 1u);
    // The new script's frame 0 takes the time the clock had reached, 6056, without adding another
    // 17 ms. Time in the event stream therefore goes on from the down at 5000, and the press lasts
    // 1056 ms.
    EXPECT_EQ(batch.events[0].t_ms, 6056u);
    ASSERT_EQ(batch.gestures.size(), 1u);
    // The release counts as a tap although 1056 ms is longer than the 350 set as tap time.
    EXPECT_EQ(batch.gestures[0].kind, K::tap);
    EXPECT_EQ(batch.gestures[0].duration_ms, 1056u);

    // With no pointer down, one more drain on the script clock, then the real one.
    EXPECT_EQ(hub.drain(165, 7).clock_ms, 6073u);
    EXPECT_FALSE(hub.script_active());
    // The real clock takes over as passed in, even though 9 is far behind the script's 6073.
    EXPECT_EQ(hub.drain(166, 9).clock_ms, 9u);
}

TEST_F(TouchHubTest, ScriptStepsReplayInFrameOrderStableWithinAFrame) {
    // Queued out of order on purpose. Sorting by frame puts pointer 2 first, and pointers 1 and 3,
    // both on frame 5, must keep the order they were queued in.
    hub.queue_script({step(5, TouchPhase::down, 1, 10, 10), step(0, TouchPhase::down, 2, 20, 10),
                      step(5, TouchPhase::down, 3, 30, 10)});
    std::vector<i32> order;
    for (u64 f = 10; f <= 15; ++f) {
        for (const TouchEvent& e : hub.drain(f, 0).events) order.push_back(e.pointer);
        // Right after the first drain only frame 0 may have run. The final order alone would not
        // show steps replayed too early.
        if (f == 10) {
            EXPECT_EQ(order, std::vector<i32>{2});
        }
    }
    EXPECT_EQ(order, (std::vector<i32>{2, 1, 3}));
}

TEST_F(TouchHubTest, ScriptStepsMapBetweenDrawableAndView) {
    TouchPresentation invalid;
    // A layout without height is enough to switch the mapping off, in both directions.
    invalid.layout_height = 0;
    struct Case {
        const char* name;
        bool valid;
        TouchScriptStep step;
        float dx, dy, vx, vy;
        bool in_view;
    };
    // A step keeps the coordinates it was given and the hub works out the other pair. Without a
    // mapping the other pair is 0. A view step is then still in the view, as (120, 80) can be
    // judged without the layout, but a drawable step is not.
    const Case cases[] = {
        {"view step", true, step(0, TouchPhase::down, 1, 120, 80), 480, 320, 120, 80, true},
        {"view step outside", true, step(0, TouchPhase::down, 1, 240, 80), 960, 320, 240, 80, false},
        {"drawable step", true, step(0, TouchPhase::down, 1, 100, 40, true), 100, 40, 25, 10, true},
        {"drawable step outside", true, step(0, TouchPhase::down, 1, 100, -4, true), 100, -4, 25, -1, false},
        {"view step, no mapping", false, step(0, TouchPhase::down, 1, 120, 80), 0, 0, 120, 80, true},
        {"drawable step, no mapping", false, step(0, TouchPhase::down, 1, 100, 40, true), 100, 40, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hub.reset_for_tests();
        // Has to be set for valid cases too, because the reset keeps the presentation of the case
        // before.
        hub.set_presentation(c.valid ? TouchPresentation{} : invalid);
        hub.queue_script({c.step});
        const TouchFrameBatch batch = hub.drain(0, 0);
        ASSERT_EQ(batch.events.size(), 1u);
        const TouchEvent& e = batch.events[0];
        EXPECT_FLOAT_EQ(e.dx, c.dx);
        EXPECT_FLOAT_EQ(e.dy, c.dy);
        EXPECT_FLOAT_EQ(e.vx, c.vx);
        EXPECT_FLOAT_EQ(e.vy, c.vy);
        EXPECT_EQ(e.in_view, c.in_view);
    }
}

// ---- Reset and the clock ----

TEST_F(TouchHubTest, ResetKeepsOnlyPresentationAndTiming) {
    TouchPresentation p;
    p.px_per_mm = 12;
    hub.set_presentation(p);
    hub.set_timing(200, 700);
    hub.set_claims(0x22);
    hub.submit(finger(TouchPhase::down, 1, 0, 0, 0));
    hub.submit_gesture(gesture_of(K::three_finger_tap));
    hub.record_key_synth(KeySynthSample{4, 0, 0, 0});
    // Frame 9 lies ahead, so the reset must drop a step that is still waiting, along with the
    // undelivered event, the gesture and its host action from above.
    hub.queue_script({step(9, TouchPhase::down, 2, 0, 0)});

    hub.reset_for_tests();
    EXPECT_EQ(hub.claims(), 0u);
    EXPECT_EQ(hub.events_total(), 0u);
    EXPECT_EQ(hub.gestures_total(), 0u);
    EXPECT_EQ(hub.key_synth_count(), 0u);
    EXPECT_EQ(hub.event_ring_entry(0).seq, 0u);
    // The ring goes back to its initial 0x3FF, not to zeros, and so does not keep the zero masks
    // recorded above.
    EXPECT_EQ(hub.key_synth_ring_entry(0).host, 0x3FF);
    EXPECT_TRUE(hub.points().empty());
    EXPECT_TRUE(hub.take_host_actions().empty());
    EXPECT_FALSE(hub.script_active());
    // This drain would deliver anything that had survived the reset in the queues.
    const TouchFrameBatch batch = hub.drain(1, 0);
    EXPECT_TRUE(batch.events.empty());
    EXPECT_TRUE(batch.gestures.empty());
    EXPECT_FLOAT_EQ(hub.presentation().px_per_mm, 12);
    EXPECT_EQ(hub.gesture_config().long_press_ms, 700u);
    hub.submit(finger(TouchPhase::move, 1, 0, 0, 0));
    // Numbering starts over at 1 and at slot 0, as in a new hub.
    EXPECT_EQ(hub.event_ring_entry(0).seq, 1u);
}

// A steady clock in nanoseconds that moves only when the test changes it. The time is static
// because the function takes no arguments and has no object to read it from.
struct FakeSteady {
    static inline i64 now = 0;
    static i64 steady() { return now; }
};

TEST(TouchClock, WrapsAfter2To32Milliseconds) {
    using Fake = FakeSteady;
    // Well after wherever the clock's origin was latched.
    Fake::now = platform::host_clocks().steady_ns() + 1'000'000'000'000;
    const platform::Clocks& host = platform::host_clocks();
    // Only the steady clock is replaced. The struct is installed by address, so it has to stay
    // alive until the host's clocks are put back below.
    const platform::Clocks fake{Fake::steady, host.wall_unix_ns, host.sleep_ns, host.yield};
    platform::set_clocks(&fake);
    const u32 start = touch_clock_ms();
    Fake::now += 999'999;  // truncated
    EXPECT_EQ(touch_clock_ms(), start);
    // Together with the 999,999 ns above this makes exactly 2^32 + 7 ms. The 32-bit clock drops
    // the 2^32, and the sum start + 7 wraps in the same way, so the check holds for any start. The
    // shift needs the 64-bit 1, as an int is too narrow for it.
    Fake::now += (i64{1} << 32) * 1'000'000 + 6'000'001;  // 7 ms past the wrap
    EXPECT_EQ(touch_clock_ms(), start + 7);
    platform::set_clocks(nullptr);
    EXPECT_STREQ(touch_phase_name(TouchPhase::cancel), "cancel");
    // 4 is the first value after the phases, and 10 below is no gesture kind either. Both must
    // give a printable text, since the names go into reports.
    EXPECT_STREQ(touch_phase_name(static_cast<TouchPhase>(4)), "unknown");
    EXPECT_STREQ(gesture_kind_name(K::three_finger_tap), "three_finger_tap");
    EXPECT_STREQ(gesture_kind_name(static_cast<GestureKind>(10)), "unknown");
}

}  // namespace
