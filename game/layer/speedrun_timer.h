// The speed-run timer drawn over the game picture while its setting is on: a
// small box in the picture's bottom-right corner with the time in the current
// level, the total time in levels and, once a level has been left, the time
// of the most recent one. The times count emulated frames (the policy's run
// timer), so a paused game adds nothing.
#pragma once

#include <cstddef>

#include "src/platform/types.h"

namespace korvane {
struct HostOverlay;
}  // namespace korvane

namespace sunvault {

// `frames` emulated frames (280896 cycles at 2^24 Hz each) as "m:ss.cc", or
// "h:mm:ss.cc" from one hour on, into `out` (cut to `size` - 1 characters).
void format_run_time(u64 frames, char* out, std::size_t size);

// The window's overlay hook: draws the box when the timer setting is on and
// the overlay can draw text; otherwise draws nothing and reads no counter.
void draw_timer(korvane::HostOverlay* overlay);

}  // namespace sunvault
