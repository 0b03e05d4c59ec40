#include "src/runtime/host/gesture_recognizer.h"

#include <algorithm>
#include <cmath>

namespace korvane {

int GestureRecognizer::active_count() const {
    int n = 0;
    for (const Pointer& p : slots_) n += p.active ? 1 : 0;
    return n;
}

GestureRecognizer::Pointer* GestureRecognizer::find(i32 id) {
    for (Pointer& p : slots_) {
        if (p.active && p.id == id) return &p;
    }
    return nullptr;
}

GestureRecognizer::Pointer* GestureRecognizer::allocate(i32 id) {
    if (Pointer* p = find(id)) return p;
    for (Pointer& p : slots_) {
        if (!p.active) {
            p = Pointer{};
            p.active = true;
            p.id = id;
            return &p;
        }
    }
    return nullptr;
}

Gesture GestureRecognizer::make(const Pointer& p, GestureKind kind, u32 t_ms) const {
    Gesture g;
    g.kind = kind;
    g.pointer = p.id;
    g.t_ms = t_ms;
    g.x = p.vx;
    g.y = p.vy;
    g.start_x = p.start_vx;
    g.start_y = p.start_vy;
    g.drawable_x = p.dx;
    g.drawable_y = p.dy;
    g.drawable_start_x = p.start_dx;
    g.drawable_start_y = p.start_dy;
    g.duration_ms = t_ms - p.down_ms;
    g.start_in_view = p.start_in_view;
    g.source = p.source;
    return g;
}

void GestureRecognizer::on_event(const TouchEvent& event, std::vector<Gesture>& out) {
    switch (event.phase) {
        case TouchPhase::down: on_down(event, out); break;
        case TouchPhase::move:
        case TouchPhase::up: on_move_or_up(event, out); break;
        case TouchPhase::cancel: on_cancel(event, out); break;
        default: break;
    }
}

void GestureRecognizer::on_down(const TouchEvent& event, std::vector<Gesture>& out) {
    Pointer* p = allocate(event.pointer);
    if (p == nullptr) return;  // ten pointers are down already
    // A repeated down for a pointer that is down restarts its position, time
    // and history but keeps its moved, dragging and long-press flags.
    p->source = event.source;
    p->start_dx = p->dx = event.dx;
    p->start_dy = p->dy = event.dy;
    p->start_vx = p->vx = event.vx;
    p->start_vy = p->vy = event.vy;
    p->start_in_view = event.in_view;
    p->down_ms = event.t_ms;
    p->history_x[0] = event.dx;
    p->history_y[0] = event.dy;
    p->history_t[0] = event.t_ms;
    p->history_count = 1;
    p->history_index = 0;

    const int n = active_count();
    if (!sequence_active_) {
        sequence_active_ = true;
        sequence_start_ms_ = event.t_ms;
        sequence_broken_ = false;
        multi_finger_ = false;
        max_fingers_ = std::max(1, n);
        return;
    }
    if (n >= 2) {
        // A second finger ends every single-pointer gesture in progress.
        if (!multi_finger_) {
            for (Pointer& other : slots_) {
                if (!other.active || other.id == p->id) continue;
                if (other.dragging || other.long_pressed) out.push_back(make(other, GestureKind::cancel, event.t_ms));
                other.dragging = false;
            }
        }
        multi_finger_ = true;
        if (event.t_ms - sequence_start_ms_ > config.multi_finger_window_ms) sequence_broken_ = true;
    }
    max_fingers_ = std::max(max_fingers_, n);
}

void GestureRecognizer::on_move_or_up(const TouchEvent& event, std::vector<Gesture>& out) {
    Pointer* found = find(event.pointer);
    if (found == nullptr) return;
    Pointer& p = *found;
    const u32 t = event.t_ms;
    p.dx = event.dx;
    p.dy = event.dy;
    p.vx = event.vx;
    p.vy = event.vy;
    p.history_index = (p.history_index + 1) % kHistory;
    p.history_x[p.history_index] = event.dx;
    p.history_y[p.history_index] = event.dy;
    p.history_t[p.history_index] = t;
    p.history_count = std::min(p.history_count + 1, kHistory);

    const float tx = p.dx - p.start_dx;
    const float ty = p.dy - p.start_dy;
    const float slop = config.slop_mm * config.px_per_mm;
    if (!p.moved && tx * tx + ty * ty > slop * slop) {
        p.moved = true;
        sequence_broken_ = true;
    }

    const bool up = event.phase == TouchPhase::up;
    if (multi_finger_) {
        if (up) release(p, t, out);
        return;
    }
    if (p.moved) {
        if (p.long_pressed) {
            if (up) release(p, t, out);
            return;
        }
        if (!p.dragging) {
            // The event that left the slop circle begins the drag.
            p.dragging = true;
            out.push_back(make(p, GestureKind::drag_begin, t));
            if (!up) return;
        } else if (!up) {
            out.push_back(make(p, GestureKind::drag_move, t));
            return;
        }
        end_drag(p, t, tx, ty, out);
        return;
    }
    if (!up) return;
    // No maximum duration: a press held past the long-press time has already
    // become a long press.
    if (!p.long_pressed) out.push_back(make(p, GestureKind::tap, t));
    release(p, t, out);
}

void GestureRecognizer::end_drag(Pointer& p, u32 t_ms, float tx, float ty, std::vector<Gesture>& out) {
    // Release velocity against the oldest of the recent samples that is at
    // most 100 ms old; the up itself when the one before it is older.
    int ref = p.history_index;
    for (int step = 1; step < p.history_count; ++step) {
        const int at = (p.history_index + kHistory - step) % kHistory;
        if (t_ms - p.history_t[at] > kVelocityWindowMs) break;
        ref = at;
    }
    const u32 dt = t_ms - p.history_t[ref];
    float vx = 0, vy = 0;
    if (dt != 0) {
        vx = (p.dx - p.history_x[ref]) * 1000.0f / static_cast<float>(dt);
        vy = (p.dy - p.history_y[ref]) * 1000.0f / static_cast<float>(dt);
    }
    Gesture end = make(p, GestureKind::drag_end, t_ms);
    end.velocity_x = vx * config.view_per_drawable;
    end.velocity_y = vy * config.view_per_drawable;
    out.push_back(end);

    const float ax = std::fabs(tx);
    const float ay = std::fabs(ty);
    const bool far = std::sqrt(tx * tx + ty * ty) >= config.swipe_min_mm * config.px_per_mm;
    const bool fast = std::sqrt(vx * vx + vy * vy) >= config.px_per_mm * config.swipe_min_mm_per_s;
    const bool straight = ax >= 2 * ay || ay >= 2 * ax;
    if (far && fast && straight) {
        Gesture swipe = end;
        swipe.kind = GestureKind::swipe;
        if (ax <= ay) {
            swipe.swipe = ty < 0 ? SwipeDirection::up : SwipeDirection::down;  // screen y grows downwards
        } else {
            swipe.swipe = tx < 0 ? SwipeDirection::left : SwipeDirection::right;
        }
        out.push_back(swipe);
    }
    release(p, t_ms, out);
}

void GestureRecognizer::release(Pointer& p, u32 t_ms, std::vector<Gesture>& out) {
    p.active = false;
    if (active_count() != 0) return;
    if (multi_finger_ && !sequence_broken_ && t_ms - sequence_start_ms_ <= config.multi_tap_max_ms) {
        Gesture g = make(p, max_fingers_ > 2 ? GestureKind::three_finger_tap : GestureKind::two_finger_tap, t_ms);
        g.fingers = static_cast<u8>(max_fingers_);
        g.duration_ms = t_ms - sequence_start_ms_;
        out.push_back(g);
    }
    sequence_active_ = false;
    multi_finger_ = false;
}

void GestureRecognizer::on_cancel(const TouchEvent& event, std::vector<Gesture>& out) {
    Pointer* p = find(event.pointer);
    if (p == nullptr) return;
    // The cancel reports the last known position, not the cancel event's.
    if (!multi_finger_ && (p->dragging || p->long_pressed)) out.push_back(make(*p, GestureKind::cancel, event.t_ms));
    p->active = false;
    if (active_count() == 0) {
        sequence_active_ = false;
        multi_finger_ = false;
    }
}

void GestureRecognizer::advance(u32 now_ms, std::vector<Gesture>& out) {
    if (multi_finger_) return;
    for (Pointer& p : slots_) {
        if (!p.active || p.moved || p.long_pressed) continue;
        const u32 held = now_ms - p.down_ms;
        // A clock that seems to run backwards fires nothing.
        if (held >= config.long_press_ms && held < 0x80000000u) {
            p.long_pressed = true;
            out.push_back(make(p, GestureKind::long_press, now_ms));
        }
    }
}

void GestureRecognizer::cancel_all(u32 now_ms, std::vector<Gesture>& out) {
    for (Pointer& p : slots_) {
        if (!p.active) continue;
        if (!multi_finger_ && (p.dragging || p.long_pressed)) out.push_back(make(p, GestureKind::cancel, now_ms));
        p.active = false;
    }
    sequence_active_ = false;
    multi_finger_ = false;
}

void GestureRecognizer::snapshot(std::vector<TouchPointSnapshot>& points) const {
    points.clear();
    for (const Pointer& p : slots_) {
        if (!p.active) continue;
        TouchPointSnapshot s;
        s.pointer = p.id;
        s.x = p.vx;
        s.y = p.vy;
        s.drawable_x = p.dx;
        s.drawable_y = p.dy;
        s.start_x = p.start_vx;
        s.start_y = p.start_vy;
        s.down_ms = p.down_ms;
        s.moved = p.moved;
        s.long_pressed = p.long_pressed;
        points.push_back(s);
    }
}

}  // namespace korvane
