// The on-screen touch pad: where its controls sit over the drawable.
#pragma once

#include "src/runtime/host/host_window.h"

namespace korvane {

struct PadRect {
    float x, y, w, h;
};

// Pad geometry in drawable pixels; every field is written by each
// computation.
struct PadLayout {
    float dpad_x, dpad_y;
    float dpad_half;
    float dpad_arm;
    float a_x, a_y;
    float a_radius;
    float b_x, b_y;
    float b_radius;
    PadRect l_rect;
    PadRect r_rect;
    PadRect select_rect;
    PadRect start_rect;
    PadRect toggle_rect;
};

// The pad for the window's last presentation layout. Not laid out yet: every
// control sits at the drawable's origin with no size.
PadLayout compute_pad_layout(const HostWindow::Backend* b);

}  // namespace korvane
