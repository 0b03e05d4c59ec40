// Window tests run under SDL's dummy video and audio drivers with the software
// renderer, chosen before the first window opens (SDL stays initialised after
// a window closes), and look at the live SDL windows from outside.
#pragma once

#include <SDL.h>

#include <cstdlib>
#include <vector>

namespace kvtest {

inline void use_dummy_sdl_drivers() {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
}

// Every SDL window alive in this process.
inline std::vector<SDL_Window*> live_windows() {
    std::vector<SDL_Window*> found;
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return found;
    for (Uint32 id = 1; id < 4096; ++id) {
        if (SDL_Window* w = SDL_GetWindowFromID(id)) found.push_back(w);
    }
    return found;
}

// The one open window; null when there is not exactly one.
inline SDL_Window* only_window() {
    const std::vector<SDL_Window*> all = live_windows();
    return all.size() == 1 ? all[0] : nullptr;
}

struct LogicalSize {
    int w = -1, h = -1;
    bool operator==(const LogicalSize&) const = default;
};

inline LogicalSize logical_size(SDL_Window* window) {
    LogicalSize s;
    SDL_RenderGetLogicalSize(SDL_GetRenderer(window), &s.w, &s.h);
    return s;
}

}  // namespace kvtest
