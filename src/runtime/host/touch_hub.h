// The process-wide touch hub: touch events and recognised gestures from the
// window's event pump, the presentation geometry that maps them onto the
// game's view, and the record of synthesized keys.
#pragma once

#include <string>
#include <vector>

#include "src/platform/types.h"

namespace korvane {

struct TouchEvent {
    u64 frame = 0;
};

struct Gesture {
    u64 frame = 0;
};

struct TouchPointSnapshot {
    u64 frame = 0;
};

// Where the game's picture lies in the window, as the presentation last laid
// it out.
struct TouchPresentation {
    i32 drawable_width = 0;
    i32 drawable_height = 0;
    i32 layout_x = 0;
    i32 layout_y = 0;
    i32 layout_width = 0;
    i32 layout_height = 0;
    i32 layout_scale = 0;  // integer factor of the layout over the view; 0 when not exact
    i32 view_width = 240;
    i32 view_height = 160;
    u32 margin_left = 0;
    u32 margin_right = 0;
    u32 margin_top = 0;
    u32 margin_bottom = 0;
    float drawable_px_per_mm = 0.0f;
    i32 safe_area[4] = {};
};

// One VBlank's keys: what the host held, what the policy synthesized, and
// what the guest saw.
struct KeySynthSample {
    u64 frame = 0;
    u16 host_keys = 0x3FF;
    u16 synthesized = 0x3FF;
    u16 effective = 0x3FF;
};

struct TouchFrameBatch {
    std::vector<TouchEvent> events;
    std::vector<Gesture> gestures;
    std::vector<TouchPointSnapshot> points;
    u32 clock_ms = 0;
};

class TouchHub {
public:
    static TouchHub* instance();

    // Everything that arrived since the previous drain.
    TouchFrameBatch drain(u64 frame, u32 clock_ms);
    TouchPresentation presentation() const;
    void set_presentation(const TouchPresentation& presentation);
    void record_key_synth(const KeySynthSample& sample);
    // Gesture claims of the game's input policy.
    void set_claims(u32 claims);
    // The combined touch report of the session diagnostics file: one JSON
    // object.
    std::string diagnostics_json() const;
};

// Milliseconds since the first call (steady clock).
u32 touch_clock_ms();

}  // namespace korvane
