#include "src/platform/video_init.h"

#include <SDL.h>

#include <cstring>

#include "src/platform/clock.h"
#include "src/platform/env.h"

namespace korvane::platform {

namespace {

bool display_named() {
    if (env_raw("SDL_VIDEODRIVER", EnvEmpty::kIsUnset) != nullptr) return false;
    return env_raw("DISPLAY", EnvEmpty::kIsUnset) != nullptr ||
           env_raw("WAYLAND_DISPLAY", EnvEmpty::kIsUnset) != nullptr;
}

bool shows_nothing(const char* driver) {
    return driver == nullptr || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0;
}

}  // namespace

bool init_video(u32 flags) {
    if (SDL_InitSubSystem(flags) != 0) return false;
    if (!display_named()) return true;
    constexpr int kAttempts = 50;
    constexpr i64 kPauseNs = 20'000'000;
    for (int attempt = 1; attempt < kAttempts && shows_nothing(SDL_GetCurrentVideoDriver()); ++attempt) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        sleep_ns(kPauseNs);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    }
    return true;
}

void limit_software_render_threads() {
    constexpr const char* kThreads = "4";
    if (env_raw("LP_NUM_THREADS", EnvEmpty::kIsUnset) == nullptr) env_set("LP_NUM_THREADS", kThreads);
}

}  // namespace korvane::platform
