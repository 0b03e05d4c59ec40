// Turns pointer events and the passage of time into gestures: taps, long
// presses, drags, swipes, two- and three-finger taps and cancellations.
// Distances are measured in millimetres of the display (through px_per_mm);
// positions and velocities are reported in view pixels. Not thread-safe: the
// touch hub calls it under its own mutex, numbers what it produces and
// decides which gestures the host acts on.
#pragma once

#include <vector>

#include "src/runtime/host/touch_records.h"

namespace korvane {

class GestureRecognizer {
public:
    static constexpr int kSlots = 10;
    static constexpr int kHistory = 6;
    static constexpr u32 kVelocityWindowMs = 100;

    struct Pointer {
        bool active = false;
        i32 id = 0;
        TouchSource source = TouchSource::finger;
        float start_dx = 0, start_dy = 0;  // drawable position at down
        float start_vx = 0, start_vy = 0;  // view position at down
        float dx = 0, dy = 0;
        float vx = 0, vy = 0;
        bool start_in_view = false;
        u32 down_ms = 0;
        bool moved = false;         // has left its slop circle
        bool dragging = false;      // drag_begin has been emitted
        bool long_pressed = false;  // long_press has been emitted
        float history_x[kHistory] = {};
        float history_y[kHistory] = {};
        u32 history_t[kHistory] = {};
        i32 history_count = 0;  // valid samples, 1..6
        i32 history_index = 0;  // the newest sample
    };

    GestureConfig config;

    // Each appends the gestures it produces to `out`.
    void on_event(const TouchEvent& event, std::vector<Gesture>& out);
    // Fires due long presses; nothing while several fingers are down.
    void advance(u32 now_ms, std::vector<Gesture>& out);
    // Ends every pointer and the sequence.
    void cancel_all(u32 now_ms, std::vector<Gesture>& out);
    // Replaces `points` with the pointers that are down, in slot order.
    void snapshot(std::vector<TouchPointSnapshot>& points) const;

    int active_count() const;
    bool multi_finger() const { return multi_finger_; }
    Pointer* find(i32 id);
    Pointer* allocate(i32 id);
    Gesture make(const Pointer& p, GestureKind kind, u32 t_ms) const;

private:
    void on_down(const TouchEvent& event, std::vector<Gesture>& out);
    void on_move_or_up(const TouchEvent& event, std::vector<Gesture>& out);
    void on_cancel(const TouchEvent& event, std::vector<Gesture>& out);
    void end_drag(Pointer& p, u32 t_ms, float tx, float ty, std::vector<Gesture>& out);
    void release(Pointer& p, u32 t_ms, std::vector<Gesture>& out);

    Pointer slots_[kSlots];
    // The current sequence: from the first down until no pointer is down.
    bool sequence_active_ = false;
    u32 sequence_start_ms_ = 0;
    i32 max_fingers_ = 0;
    bool sequence_broken_ = false;  // can no longer be a multi-finger tap
    bool multi_finger_ = false;     // a second pointer went down
};

}  // namespace korvane
