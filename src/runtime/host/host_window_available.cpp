// Whether a session may open a window on its own: only where SDL finds a
// display. Without an X or Wayland display SDL falls back on a video driver
// that shows nothing ("offscreen" or "dummy"); a window there would run for
// ever unseen, so such a run stays headless unless the user named that
// driver with SDL_VIDEODRIVER.
#include <SDL.h>

#include <cstring>
#include <optional>
#include <string>

#include "src/platform/env.h"
#include "src/runtime/host/host_window.h"

namespace korvane {

namespace {
bool (*g_host_window_available_seam)() = nullptr;
}  // namespace

void set_host_window_available(bool (*available)()) { g_host_window_available_seam = available; }

bool HostWindow::is_available() {
    if (g_host_window_available_seam != nullptr) return g_host_window_available_seam();
    // A driver the user names, or a display the environment names, is used as
    // it is; only without either is SDL asked what it would fall back on.
    for (const char* name : {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const std::optional<std::string> value = platform::env_get(name);
        if (value.has_value() && !value->empty()) return true;
    }
    const bool sdl_was_up = SDL_WasInit(SDL_INIT_EVERYTHING) != 0;
    const bool video_was_up = SDL_WasInit(SDL_INIT_VIDEO) != 0;
    bool shows = false;
    if (video_was_up || SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
        const char* driver = SDL_GetCurrentVideoDriver();
        shows = driver != nullptr && std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
    }
    // SDL is left as it was found.
    if (!sdl_was_up) {
        SDL_Quit();
    } else if (!video_was_up) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    return shows;
}

}  // namespace korvane
