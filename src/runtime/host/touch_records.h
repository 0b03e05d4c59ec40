// The records every part of touch input shares: pointer events, recognised
// gestures, pointers that are down, the presentation geometry, one frame of
// key synthesis, scripted steps and the recognizer's configuration.
//
// Units: drawable pixels are pixels of the renderer's output surface; view
// pixels are pixels of the game's logical view (240 x 160 plus the view
// margins). Times are milliseconds of touch_clock_ms(), unsigned and
// wrapping; every duration is an unsigned 32-bit difference.
#pragma once

#include "src/platform/types.h"

namespace korvane {

enum class TouchPhase : u8 { down = 0, move = 1, up = 2, cancel = 3 };

enum class GestureKind : u8 {
    tap = 0,
    long_press = 1,
    drag_begin = 2,
    drag_move = 3,
    drag_end = 4,
    swipe = 5,
    two_finger_tap = 6,
    three_finger_tap = 7,
    back = 8,
    cancel = 9,
};

enum class TouchSource : u8 { finger = 0, mouse = 1, tcp = 2 };

enum class SwipeDirection : u8 { none = 0, left = 1, right = 2, up = 3, down = 4 };

// "tap" .. "cancel"; "unknown" for any other value.
const char* gesture_kind_name(GestureKind kind);
// "down", "move", "up", "cancel"; "unknown" for any other value.
const char* touch_phase_name(TouchPhase phase);

// One pointer event. Submitters fill everything but seq and frame.
struct TouchEvent {
    u64 seq = 0;    // numbered by the hub, from 1
    u32 t_ms = 0;   // touch clock at the event
    u64 frame = 0;  // stamped by the drain that hands the event over
    i32 pointer = 0;
    TouchPhase phase = TouchPhase::down;
    TouchSource source = TouchSource::finger;
    float dx = 0, dy = 0;  // drawable pixels
    float vx = 0, vy = 0;  // view pixels
    bool in_view = false;  // 0 <= vx < view width and 0 <= vy < view height
};

// One recognised (or window-built) gesture.
struct Gesture {
    u64 seq = 0;  // numbered by the hub, from 1
    GestureKind kind = GestureKind::tap;
    i32 pointer = 0;  // for multi-finger taps: the pointer lifted last
    u32 t_ms = 0;     // touch clock when recognised
    u64 frame = 0;    // stamped by the drain that hands the gesture over
    float x = 0, y = 0;              // current position, view pixels
    float start_x = 0, start_y = 0;  // where the pointer went down, view pixels
    float drawable_x = 0, drawable_y = 0;
    float drawable_start_x = 0, drawable_start_y = 0;
    float velocity_x = 0, velocity_y = 0;  // release velocity, view pixels per second
    u32 duration_ms = 0;  // since the pointer (multi-finger taps: the first finger) went down
    SwipeDirection swipe = SwipeDirection::none;
    u8 fingers = 1;
    bool start_in_view = false;
    TouchSource source = TouchSource::finger;
};

// A pointer that is down now.
struct TouchPointSnapshot {
    i32 pointer = 0;
    float x = 0, y = 0;  // view pixels
    float drawable_x = 0, drawable_y = 0;
    float start_x = 0, start_y = 0;  // view pixels at down
    u32 down_ms = 0;
    bool moved = false;         // has left its slop circle
    bool long_pressed = false;  // its long press has fired
};

// Where the game's picture lies in the drawable. Valid for mapping when the
// layout and view sizes are all positive.
struct TouchPresentation {
    i32 drawable_width = 960;
    i32 drawable_height = 640;
    i32 layout_x = 0;
    i32 layout_y = 0;
    i32 layout_width = 960;
    i32 layout_height = 640;
    i32 layout_scale = 4;  // whole-number factor of the layout over the view
    i32 view_width = 240;  // margins included
    i32 view_height = 160;
    u32 margins[4] = {};   // left, right, top, bottom
    float px_per_mm = 6.0f;  // drawable pixels per millimetre of the display
    i32 safe_insets[4] = {};  // left, top, right, bottom
};

// One frame's keys, 10-bit active-low words: what the host held, what the
// game's touch policy synthesized, and what the game saw.
struct KeySynthSample {
    u64 frame = 0;
    u16 host = 0x3FF;
    u16 synth = 0x3FF;
    u16 composed = 0x3FF;
};

// One scripted pointer event, replayed by the drain `frame` frames after the
// script starts.
struct TouchScriptStep {
    u32 frame = 0;
    TouchPhase phase = TouchPhase::down;
    i32 pointer = 0;
    float x = 0, y = 0;
    bool drawable = false;  // x, y are drawable pixels; else view pixels
};

// The gesture recognizer's thresholds.
struct GestureConfig {
    float px_per_mm = 6.0f;            // the presentation's, floored at 0.5
    float view_per_drawable = 0.25f;   // view width / layout width
    float slop_mm = 2.5f;              // movement tolerance of a press
    u32 tap_ms = 350;                  // kept for readers; no rule uses it
    u32 long_press_ms = 450;
    float swipe_min_mm = 8.0f;
    float swipe_min_mm_per_s = 120.0f;
    u32 multi_finger_window_ms = 200;  // later fingers land within this of the first
    u32 multi_tap_max_ms = 450;        // the last finger lifts within this of the first landing
};

}  // namespace korvane
