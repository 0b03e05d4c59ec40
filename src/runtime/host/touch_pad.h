// The on-screen touch pad: where its controls sit over the drawable, which
// GBA keys a point presses, how it is drawn, the fingers the event pump
// tracks for it, and opening the settings menu from a touch gesture.
#pragma once

#include "src/runtime/host/host_window.h"

namespace korvane {

// Keys as the pad reports them: KEYINPUT bit positions, set while pressed.
enum PadKey : u16 {
    kPadA = 0x001,
    kPadB = 0x002,
    kPadSelect = 0x004,
    kPadStart = 0x008,
    kPadRight = 0x010,
    kPadLeft = 0x020,
    kPadUp = 0x040,
    kPadDown = 0x080,
    kPadR = 0x100,
    kPadL = 0x200,
};

struct PadRect {
    float x, y, w, h;
};

// Pad geometry in drawable pixels; every field is written by each
// computation.
struct PadLayout {
    float dpad_x, dpad_y;
    float dpad_half;  // half the length of a bar of the cross
    float dpad_arm;   // width of a bar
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

// One finger the event pump tracks for the pad; all zero when free.
struct TouchSlot {
    i64 finger_id = 0;
    float position[2] = {0, 0};  // drawable pixels
    u16 pad_buttons = 0;         // keys this finger presses
    bool active = false;
    bool on_pad = false;     // went down on a pad control; its keys follow it
    bool on_toggle = false;  // went down on the toggle button
    bool moved = false;      // a toggle finger moved far enough to drag
    float start[2] = {0, 0};
    float drag_offset[2] = {0, 0};  // toggle centre minus the finger at touch-down
    bool forwarded = false;         // its events go to the touch hub
};

inline constexpr int kTouchSlots = 10;

// The pad for the window's last presentation layout, recomputed on every use
// so it follows resizes, inset changes and toggle moves.
PadLayout compute_pad_layout(const HostWindow::Backend* b);

// The keys a point presses; controls may overlap, so several can be set.
// `slop` grows the rectangular buttons on every side by twice its value.
u16 pad_buttons_at(const PadLayout& layout, float x, float y, float slop);

// Whether the pad is shown: the user's choice, and touch controls on.
bool pad_shown(const HostWindow::Backend* b);

// The pad for this frame, with the keys held by pad fingers lit; nothing
// while it is hidden.
void draw_touch_pad(HostWindow::Backend* b, HostOverlay& overlay);

// Opens the settings menu for a touch gesture: the fingers still down are
// swallowed until they lift (and 250 ms after), the menu sees no click from
// them, the hub's pointers are cancelled and every pad key is released.
void open_runtime_menu_from_touch(HostWindow::Backend* b);

}  // namespace korvane
