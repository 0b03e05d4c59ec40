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

// Mesa's software rasteriser (llvmpipe, the OpenGL of a machine without a
// graphics card and of a virtual X server) starts a drawing thread per
// processor core and wakes them all for each frame. For the one enlarged
// picture a frame draws, waking more than a few costs more processor time
// than it saves: the picture is the same, the time spent waking and
// gathering the threads is not. Unless the environment names a number
// itself (LP_NUM_THREADS), four are asked for. Call before any thread
// starts, as it changes the environment.
void limit_software_render_threads();

}  // namespace korvane::platform
