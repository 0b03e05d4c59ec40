// Starting SDL's video subsystem where a display is there to show windows.
#pragma once

#include "src/platform/types.h"

namespace korvane::platform {

// SDL_InitSubSystem(flags), `flags` holding SDL_INIT_VIDEO. SDL falls back on
// a driver that shows nothing ("offscreen") when it cannot connect to the
// display, and an X server whose queue of new connections is full refuses one
// for a moment (EAGAIN): when the environment names an X or Wayland display
// and no SDL_VIDEODRIVER, and SDL settles on such a driver all the same, the
// video subsystem is started again, for about a second at most, before the
// fallback is accepted. Returns SDL_InitSubSystem's verdict.
bool init_video(u32 flags);

}  // namespace korvane::platform
