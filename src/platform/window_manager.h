// What the desktop does with a window's full-screen request.
#pragma once

#include <SDL.h>

namespace korvane::platform {

// Whether something answers SDL's full-screen request for `window`: false on
// an X display without a window manager that follows the desktop's window
// states (nobody then resizes the window, though SDL counts it as full
// screen); true everywhere else.
bool desktop_handles_fullscreen(SDL_Window* window);

}  // namespace korvane::platform
