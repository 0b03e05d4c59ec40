// The gesture recognizer, one table of event sequences per rule. Positions are
// drawable pixels at 6 px/mm (slop radius 15 px, swipe travel 48 px, swipe
// speed 720 px/s); the view is a quarter of the drawable.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "src/runtime/host/gesture_recognizer.h"

namespace {

using namespace korvane;
using K = GestureKind;

// One input: a pointer event (d, m, u, c), a call of advance (a) or of
// cancel_all (C) at time t.
struct Input {
    char op;
    u32 t;
    i32 pointer = 0;
    float x = 0, y = 0;
};

// duration_ms counts from the pointer's latest down, but for taps of several fingers from the
// first finger's down. The defaults fit a gesture of one finger that is not a swipe.
struct Expect {
    GestureKind kind;
    i32 pointer;
    u32 t_ms;
    u32 duration_ms;
    u8 fingers = 1;
    SwipeDirection swipe = SwipeDirection::none;
};

struct Case {
    const char* name;
    std::vector<Input> inputs;
    std::vector<Expect> expected;
};

// View positions are a quarter of the drawable ones, matching view_per_drawable in recognizer();
// the two must change together. Any op that is not d, m or u becomes a cancel, so a and C must be
// handled before this is called.
TouchEvent event_of(const Input& in) {
    TouchEvent e;
    e.t_ms = in.t;
    e.pointer = in.pointer;
    e.phase = in.op == 'd' ? TouchPhase::down : in.op == 'm' ? TouchPhase::move : in.op == 'u' ? TouchPhase::up
                                                                                            : TouchPhase::cancel;
    e.source = TouchSource::finger;
    e.dx = in.x;
    e.dy = in.y;
    e.vx = in.x / 4;
    e.vy = in.y / 4;
    e.in_view = true;
    return e;
}

// Gestures from every call gather in out, in the order they are reported. Time moves only through
// the inputs: a long press needs an explicit 'a', because events alone do not fire it.
void feed(GestureRecognizer& r, const std::vector<Input>& inputs, std::vector<Gesture>& out) {
    for (const Input& in : inputs) {
        if (in.op == 'a') {
            r.advance(in.t, out);
        } else if (in.op == 'C') {
            r.cancel_all(in.t, out);
        } else {
            r.on_event(event_of(in), out);
        }
    }
}

// At 6 px/mm the file's thresholds correspond to 2.5 mm of slop, 8 mm of swipe travel and 120
// mm/s. Every pixel value in the tables depends on this density.
GestureRecognizer recognizer() {
    GestureRecognizer r;
    r.config.px_per_mm = 6.0f;
    r.config.view_per_drawable = 0.25f;
    return r;
}

void run_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GestureRecognizer r = recognizer();
        std::vector<Gesture> out;
        feed(r, c.inputs, out);
        // Checked with an assertion because the loop indexes expected by the size of out, and
        // would run past its end if there were more gestures than expected.
        ASSERT_EQ(out.size(), c.expected.size());
        for (size_t i = 0; i < out.size(); ++i) {
            SCOPED_TRACE(i);
            // The names are compared rather than the enum values so that a failure prints readable
            // text. The std::string makes it a comparison of characters, not of pointers.
            EXPECT_EQ(gesture_kind_name(out[i].kind), std::string(gesture_kind_name(c.expected[i].kind)));
            EXPECT_EQ(out[i].pointer, c.expected[i].pointer);
            EXPECT_EQ(out[i].t_ms, c.expected[i].t_ms);
            EXPECT_EQ(out[i].duration_ms, c.expected[i].duration_ms);
            EXPECT_EQ(out[i].fingers, c.expected[i].fingers);
            EXPECT_EQ(out[i].swipe, c.expected[i].swipe);
        }
        // Each sequence lifts or cancels every pointer it puts down, so a count above zero means
        // that a slot was not released.
        EXPECT_EQ(r.active_count(), 0);
    }
}

// A press stays a tap however long it lasts, unless it leaves the slop circle or a call of advance
// finds it held for 450 ms. Once the long press has fired, later moves and the up report nothing.
TEST(GestureRecognizer, TapsAndLongPresses) {
    // A pointer down at 1000 is held for 449 ms at 1449, which is too short, and for 450 ms at
    // 1450, which fires once; 1900 does not fire again. From 0xFFFFFF00 to 0x100 is 0x200, or 512
    // ms, across the wrap. Time 999 after a down at 1000 must count as backwards, not as a hold of
    // 4294967295 ms.
    run_cases({
        {"a move of exactly the slop radius stays a tap",
         {{'d', 0, 0, 100, 100}, {'m', 50, 0, 115, 100}, {'u', 80, 0, 115, 100}},
         {{K::tap, 0, 80, 80}}},
        {"just beyond the slop radius drags",
         {{'d', 0, 0, 100, 100}, {'m', 50, 0, 115.1f, 100}, {'u', 80, 0, 115.1f, 100}},
         {{K::drag_begin, 0, 50, 50}, {K::drag_end, 0, 80, 80}}},
        {"a long hold without time passing is a tap",
         {{'d', 1000, 3, 100, 100}, {'u', 3000, 3, 100, 100}},
         {{K::tap, 3, 3000, 2000}}},
        {"time passing fires the long press; the up is silent",
         {{'d', 1000, 3, 100, 100}, {'a', 1449}, {'a', 1450}, {'a', 1900}, {'u', 3000, 3, 100, 100}},
         {{K::long_press, 3, 1450, 450}}},
        {"a long-pressed pointer that moves and lifts stays silent",
         {{'d', 0, 0, 100, 100}, {'a', 450}, {'m', 500, 0, 300, 100}, {'u', 520, 0, 300, 100}},
         {{K::long_press, 0, 450, 450}}},
        {"a clock that seems to run backwards fires nothing",
         {{'d', 1000, 0, 100, 100}, {'a', 999}, {'u', 1100, 0, 100, 100}},
         {{K::tap, 0, 1100, 100}}},
        {"durations wrap with the clock",
         {{'d', 0xFFFFFF00u, 0, 100, 100}, {'a', 0x100}, {'u', 0x110, 0, 100, 100}},
         {{K::long_press, 0, 0x100, 0x200}}},
    });
}

// The move that crosses the slop gives drag_begin alone; drag_move starts with the next one. A
// drag ends in either drag_end or cancel, not both.
TEST(GestureRecognizer, Drags) {
    // The first case moves 5 px at time 10, which stays silent, and 30 px at 40, which begins the
    // drag. In the single-up case 60 px take 1000 ms, or 60 px/s, far too slow to add a swipe. In
    // the second-finger case the cancel comes when finger 1 lands at 60, and everything after it
    // is silent.
    run_cases({
        {"begin at the crossing move, move while dragging, end at the up",
         {{'d', 0, 0, 100, 100}, {'m', 10, 0, 105, 100}, {'m', 40, 0, 130, 100}, {'m', 500, 0, 150, 100},
          {'u', 900, 0, 150, 100}},
         {{K::drag_begin, 0, 40, 40}, {K::drag_move, 0, 500, 500}, {K::drag_end, 0, 900, 900}}},
        {"a single up beyond the slop begins and ends the drag",
         {{'d', 0, 0, 100, 100}, {'u', 1000, 0, 100, 160}},
         {{K::drag_begin, 0, 1000, 1000}, {K::drag_end, 0, 1000, 1000}}},
        {"a second finger cancels the drag; no drag end follows",
         {{'d', 0, 0, 100, 100}, {'m', 30, 0, 200, 100}, {'d', 60, 1, 400, 400}, {'m', 80, 0, 260, 100},
          {'u', 90, 0, 260, 100}, {'u', 100, 1, 400, 400}},
         {{K::drag_begin, 0, 30, 30}, {K::cancel, 0, 60, 60}}},
        {"a cancel ends a drag with a cancel gesture",
         {{'d', 0, 0, 100, 100}, {'m', 30, 0, 200, 100}, {'c', 70, 0, 999, 999}},
         {{K::drag_begin, 0, 30, 30}, {K::cancel, 0, 70, 70}}},
        {"cancel all ends a drag with a cancel gesture",
         {{'d', 0, 0, 100, 100}, {'m', 30, 0, 200, 100}, {'C', 80}},
         {{K::drag_begin, 0, 30, 30}, {K::cancel, 0, 80, 80}}},
    });
}

// A swipe is reported after drag_begin and drag_end, not in place of them. It needs enough travel,
// enough speed at release and a clear main axis; y grows downwards, so going from 200 to 100 is
// up.
TEST(GestureRecognizer, Swipes) {
    using S = SwipeDirection;
    // 60 px in 60 ms is 1000 px/s and passes both limits; 40 px at the same speed fails the 48 px
    // travel. In the pause case the move at 50 is 101 ms old at the up, so it no longer counts
    // towards the speed, although the finger travelled 100 px. Side travel of 31 against 60 is
    // refused, while 20 against 100 is accepted.
    run_cases({
        {"60 px at 1000 px/s swipes",
         {{'d', 0, 0, 100, 100}, {'m', 30, 0, 130, 100}, {'u', 60, 0, 160, 100}},
         {{K::drag_begin, 0, 30, 30}, {K::drag_end, 0, 60, 60}, {K::swipe, 0, 60, 60, 1, S::right}}},
        {"40 px at 1000 px/s is too short",
         {{'d', 0, 0, 100, 100}, {'m', 20, 0, 120, 100}, {'u', 40, 0, 140, 100}},
         {{K::drag_begin, 0, 20, 20}, {K::drag_end, 0, 40, 40}}},
        {"a pause of over 100 ms before lifting never swipes",
         {{'d', 0, 0, 100, 100}, {'m', 50, 0, 200, 100}, {'u', 151, 0, 200, 100}},
         {{K::drag_begin, 0, 50, 50}, {K::drag_end, 0, 151, 151}}},
        {"travel (60, 31) is not along one axis",
         {{'d', 0, 0, 100, 100}, {'m', 30, 0, 130, 115}, {'u', 60, 0, 160, 131}},
         {{K::drag_begin, 0, 30, 30}, {K::drag_end, 0, 60, 60}}},
        {"upwards",
         {{'d', 0, 0, 100, 200}, {'u', 50, 0, 100, 100}},
         {{K::drag_begin, 0, 50, 50}, {K::drag_end, 0, 50, 50}, {K::swipe, 0, 50, 50, 1, S::up}}},
        {"leftwards, with a small vertical drift",
         {{'d', 0, 0, 300, 100}, {'m', 20, 0, 250, 110}, {'u', 50, 0, 200, 120}},
         {{K::drag_begin, 0, 20, 20}, {K::drag_end, 0, 50, 50}, {K::swipe, 0, 50, 50, 1, S::left}}},
        {"downwards",
         {{'d', 0, 0, 100, 100}, {'u', 40, 0, 100, 200}},
         {{K::drag_begin, 0, 40, 40}, {K::drag_end, 0, 40, 40}, {K::swipe, 0, 40, 40, 1, S::down}}},
    });
}

// The tap is reported when the last finger lifts, and carries that finger's pointer. Its duration
// runs from the first down of the sequence: pointer 1 goes down at 150 and lifts at 300, yet the
// duration is 300, not 150.
TEST(GestureRecognizer, MultiFingerTaps) {
    // The three-finger cases put the last finger down at 200 and differ in the final up: 450 still
    // counts, 460 does not. In the slop case finger 1 moves 40 px, which spoils the tap for both.
    // After the second finger has cancelled a long press, pointer 0 is alone again at 2200, but
    // that must not start a new one.
    run_cases({
        {"two fingers 150 ms apart tap, for the pointer lifted last",
         {{'d', 0, 0, 100, 100}, {'d', 150, 1, 300, 100}, {'u', 250, 0, 100, 100}, {'u', 300, 1, 300, 100}},
         {{K::two_finger_tap, 1, 300, 300, 2}}},
        {"two fingers 250 ms apart do not",
         {{'d', 0, 0, 100, 100}, {'d', 250, 1, 300, 100}, {'u', 300, 0, 100, 100}, {'u', 350, 1, 300, 100}},
         {}},
        {"three fingers lifted by 450 ms tap",
         {{'d', 0, 0, 100, 100}, {'d', 100, 1, 200, 100}, {'d', 200, 2, 300, 100}, {'u', 400, 2, 300, 100},
          {'u', 420, 0, 100, 100}, {'u', 450, 1, 200, 100}},
         {{K::three_finger_tap, 1, 450, 450, 3}}},
        {"three fingers, the last lifted at 460 ms, do not",
         {{'d', 0, 0, 100, 100}, {'d', 100, 1, 200, 100}, {'d', 200, 2, 300, 100}, {'u', 400, 0, 100, 100},
          {'u', 420, 1, 200, 100}, {'u', 460, 2, 300, 100}},
         {}},
        {"a finger leaving its slop circle breaks the tap",
         {{'d', 0, 0, 100, 100}, {'d', 50, 1, 300, 100}, {'m', 100, 1, 340, 100}, {'u', 200, 0, 100, 100},
          {'u', 250, 1, 340, 100}},
         {}},
        {"a long press stops at the second finger, and time then fires nothing",
         {{'d', 0, 0, 100, 100}, {'a', 450}, {'d', 500, 1, 300, 100}, {'a', 2000}, {'u', 2100, 1, 300, 100},
          {'a', 2200}, {'u', 2300, 0, 100, 100}},
         {{K::long_press, 0, 450, 450}, {K::cancel, 0, 500, 500}}},
        {"a cancel ends the sequence without a tap",
         {{'d', 0, 0, 100, 100}, {'d', 50, 1, 300, 100}, {'u', 100, 0, 100, 100}, {'c', 150, 1}},
         {}},
    });
}

TEST(GestureRecognizer, PointerSlots) {
    std::vector<Input> eleven;
    // Pointers 0 to 10 go down 1 ms apart. The recognizer tracks ten at once, so pointer 10 finds
    // no free slot.
    for (i32 p = 0; p < 11; ++p) eleven.push_back({'d', static_cast<u32>(p), p, 10.0f * p, 100});
    // This move goes far beyond the slop circle. If the eleventh pointer were tracked, it would
    // break the tap that the other ten are expected to make.
    eleven.push_back({'m', 20, 10, 900, 900});
    eleven.push_back({'u', 30, 10, 900, 900});
    for (i32 p = 0; p < 10; ++p) eleven.push_back({'u', static_cast<u32>(100 + p), p, 10.0f * p, 100});

    // Ten fingers still report three_finger_tap, with the real count in fingers. The repeated down
    // at 100 restarts position and time but keeps the drag: the move at 120 is only 2 px from the
    // new start and still gives drag_move, with duration 120 - 100 = 20, and the end reports 500 -
    // 100 = 400.
    run_cases({
        {"the eleventh pointer is ignored", eleven, {{K::three_finger_tap, 9, 109, 109, 10}}},
        {"a cancel after a plain press gives nothing", {{'d', 0, 0, 100, 100}, {'c', 50, 0, 100, 100}}, {}},
        {"events for a pointer that is not down are ignored",
         {{'m', 0, 4, 100, 100}, {'u', 10, 4, 100, 100}, {'c', 20, 4}},
         {}},
        {"a repeated down keeps the slot and its drag",
         {{'d', 0, 0, 100, 100}, {'m', 50, 0, 130, 100}, {'d', 100, 0, 300, 300}, {'m', 120, 0, 302, 300},
          {'u', 500, 0, 302, 300}},
         {{K::drag_begin, 0, 50, 50}, {K::drag_move, 0, 120, 20}, {K::drag_end, 0, 500, 400}}},
    });
}

// Every gesture carries its pointer's positions in both units, where it went
// down, its source and whether it started inside the view.
TEST(GestureRecognizer, GesturesCarryPositionsAndPointerState) {
    GestureRecognizer r = recognizer();
    std::vector<Gesture> out;
    TouchEvent down = event_of({'d', 0, 7, 100, 200});
    down.source = TouchSource::mouse;
    down.in_view = false;
    r.on_event(down, out);
    r.on_event(event_of({'d', 5, 8, 500, 500}), out);  // a second pointer takes the next slot
    r.on_event(event_of({'d', 6, 7, 120, 208}), out);  // restarts pointer 7 in slot 0

    // Three entries for two pointers, so snapshot has to shrink the vector as well as fill it.
    // Pointers come out in slot order, and pointer 7 keeps slot 0 after its restart with start_x
    // 120 / 4 = 30.
    std::vector<TouchPointSnapshot> points{TouchPointSnapshot{}, TouchPointSnapshot{}, TouchPointSnapshot{}};
    r.snapshot(points);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].pointer, 7);
    EXPECT_EQ(points[0].down_ms, 6u);
    EXPECT_FLOAT_EQ(points[0].start_x, 30);
    EXPECT_EQ(points[1].pointer, 8);
    ASSERT_NE(r.find(7), nullptr);
    EXPECT_EQ(r.find(9), nullptr);

    r.on_event(event_of({'u', 8, 8, 500, 500}), out);
    // The move is (10, 4) from the restarted position, about 10.8 px, so moved stays false within
    // the 15 px slop.
    r.on_event(event_of({'m', 9, 7, 130, 212}), out);
    r.snapshot(points);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_FLOAT_EQ(points[0].x, 32.5f);
    EXPECT_FLOAT_EQ(points[0].drawable_y, 212);
    EXPECT_FALSE(points[0].moved);
    // Neither a drag nor a long press has begun, so cancelling the remaining pointer reports
    // nothing. It also ends the sequence, and the next down starts a fresh one with a single
    // finger.
    r.cancel_all(10, out);
    EXPECT_TRUE(out.empty());

    // A single pointer: the tap reports where it was lifted and where it went down.
    TouchEvent second = event_of({'d', 20, 7, 100, 200});
    second.source = TouchSource::tcp;
    r.on_event(second, out);
    // This up has the finger source from event_of, but the tap is expected to say tcp: the source
    // comes from the down. start_in_view likewise follows the new down, not the earlier one
    // outside the view.
    r.on_event(event_of({'u', 70, 7, 110, 204}), out);
    ASSERT_EQ(out.size(), 1u);
    const Gesture& tap = out[0];
    EXPECT_EQ(tap.kind, K::tap);
    EXPECT_EQ(tap.source, TouchSource::tcp);
    EXPECT_TRUE(tap.start_in_view);
    EXPECT_FLOAT_EQ(tap.x, 27.5f);
    EXPECT_FLOAT_EQ(tap.y, 51);
    EXPECT_FLOAT_EQ(tap.start_x, 25);
    EXPECT_FLOAT_EQ(tap.start_y, 50);
    EXPECT_FLOAT_EQ(tap.drawable_x, 110);
    EXPECT_FLOAT_EQ(tap.drawable_start_y, 200);
    // The pointer did move between down and up, but a tap carries no velocity. The recognizer
    // leaves seq and frame at 0.
    EXPECT_EQ(tap.velocity_x, 0);
    EXPECT_EQ(tap.seq, 0u);
    EXPECT_EQ(tap.frame, 0u);
}

// The release velocity is measured over the newest six samples that are at
// most 100 ms old, and reported in view pixels per second.
TEST(GestureRecognizer, ReleaseVelocityUsesTheRecentSamples) {
    struct VelocityCase {
        const char* name;
        std::vector<Input> inputs;
        float velocity_x;  // view pixels per second
    };
    // In the first case 100 px in 50 ms is 2000 px/s, or 500 in view pixels; counting the sample
    // at 200 as well would give about 458. In the second, 50 px in 50 ms gives 250, against about
    // 223 with the sample at 99. In the last no time passes, so the result must be 0 and not a
    // division by zero.
    const VelocityCase cases[] = {
        // Samples at 210..260 move 20 px per 10 ms; the older, slower one at 200
        // is the seventh newest and does not count.
        {"only the last six samples",
         {{'d', 0, 0, 100, 100}, {'m', 200, 0, 130, 100}, {'m', 210, 0, 140, 100}, {'m', 220, 0, 160, 100},
          {'m', 230, 0, 180, 100}, {'m', 240, 0, 200, 100}, {'m', 250, 0, 220, 100}, {'u', 260, 0, 240, 100}},
         500},
        // The sample at 99 is 101 ms old at the up; the one at 150 is the reference.
        {"only samples at most 100 ms old",
         {{'d', 0, 0, 100, 100}, {'m', 99, 0, 120, 100}, {'m', 150, 0, 160, 100}, {'u', 200, 0, 210, 100}},
         250},
        {"an up at the time of the sample before it",
         {{'d', 0, 0, 100, 100}, {'m', 0, 0, 200, 100}, {'u', 0, 0, 300, 100}},
         0},
    };
    for (const VelocityCase& c : cases) {
        SCOPED_TRACE(c.name);
        GestureRecognizer r = recognizer();
        std::vector<Gesture> out;
        feed(r, c.inputs, out);
        // These sequences also report a begin, moves or a swipe, so the drag end is looked up by
        // kind and not by position.
        const auto end = std::find_if(out.begin(), out.end(), [](const Gesture& g) { return g.kind == K::drag_end; });
        ASSERT_NE(end, out.end());
        EXPECT_NEAR(end->velocity_x, c.velocity_x, 0.01f);
        EXPECT_EQ(end->velocity_y, 0);
    }
}

}  // namespace
