// What the game's input policy sees at each VBlank: the frame, the host's
// keys, where the picture lies in the window, the touch input of the frame
// and read-only views of guest work RAM. Built on the stack for one call; the
// arrays belong to the drained touch batch and live only during the call.
#pragma once

#include "src/platform/types.h"

namespace korvane {

struct TouchEvent;
struct Gesture;
struct TouchPointSnapshot;

struct TouchFrameInfo {
    u64 frame = 0;
    u32 clock_ms = 0;
    u16 host_keys = 0x3FF;  // physical KEYINPUT, 10 bits, active low
    i32 view_width = 240;
    i32 view_height = 160;
    u32 margins[4] = {};  // the picture processor's: left, right, top, bottom
    i32 drawable_width = 0;
    i32 drawable_height = 0;
    i32 layout_x = 0;
    i32 layout_y = 0;
    i32 layout_width = 0;
    i32 layout_height = 0;
    i32 layout_scale = 0;
    float px_per_mm = 0.0f;  // drawable pixels per millimetre
    float view_px_per_mm = 0.0f;
    i32 safe_insets[4] = {};  // left, top, right, bottom
    bool pad_visible = false;  // the on-screen touch pad is shown
    const TouchEvent* events = nullptr;
    u64 event_count = 0;
    const Gesture* gestures = nullptr;
    u64 gesture_count = 0;
    const TouchPointSnapshot* points = nullptr;
    u64 point_count = 0;
    const u8* ewram = nullptr;  // 262144 bytes
    const u8* iwram = nullptr;  // 32768 bytes
};

}  // namespace korvane
