// What the desktop's window manager sees of a window: its title, and
// whether it answers a full-screen request.
#pragma once

#include <SDL.h>

#include <string>
#include <string_view>

namespace korvane::platform {

// Gives `window` the UTF-8 title `title`. SDL's X11 driver, in the "C" locale
// the program runs in, hands the window manager the title's bytes as a
// Latin-1 name and no UTF-8 one, so that an em dash shows as an a with a
// circumflex: on X11 the UTF-8 name (_NET_WM_NAME) is set as well, and the
// plain name becomes the title in Latin-1 (latin1_text).
void set_window_title(SDL_Window* window, const char* title);

// `utf8` in Latin-1: characters beyond it become '-' for the dashes and
// '?' for the rest; bytes that are no UTF-8 become '?' each.
std::string latin1_text(std::string_view utf8);

// Whether something answers SDL's full-screen request for `window`: false on
// an X display without a window manager that follows the desktop's window
// states (nobody then resizes the window, though SDL counts it as full
// screen); true everywhere else.
bool desktop_handles_fullscreen(SDL_Window* window);

}  // namespace korvane::platform
