#include "launcher/core/launcher_platform.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "launcher/core/launcher_boot_timing.h"
#include "launcher/core/launcher_image.h"
#include "src/platform/env.h"
#include "src/platform/video_init.h"
#include "src/platform/window_manager.h"
#include "src/platform/log.h"

namespace {

bool s_quit_sdl = true;

// An integer above 0 taking the whole of [first, last).
std::optional<int> whole_positive(const char* first, const char* last) {
    int value = 0;
    const auto [end, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || end != last || first == last || value <= 0) return std::nullopt;
    return value;
}

// The switches are read once: the window opens, then every resize refreshes
// the metrics with the same values.
float forced_scale() {
    static const float value =
        launcher_parse_force_scale(korvane::platform::env_raw("LNG_FORCE_SCALE", korvane::platform::EnvEmpty::kIsUnset));
    return value;
}

const LauncherArea* forced_area() {
    static LauncherArea area{};
    static const bool valid = launcher_parse_usable_bounds(
        korvane::platform::env_raw("LNG_FORCE_USABLE_BOUNDS", korvane::platform::EnvEmpty::kIsUnset), &area);
    return valid ? &area : nullptr;
}

bool test_hidden() {
    return korvane::platform::env_raw("LNG_SCRIPT") != nullptr && korvane::platform::env_raw("LNG_TEST_HIDDEN") != nullptr;
}

// The usable area of `display`, or the forced one.
const LauncherArea* usable_area(int display, LauncherArea* storage) {
    if (const LauncherArea* forced = forced_area()) return forced;
    SDL_Rect r{};
    if (display < 0 || SDL_WasInit(SDL_INIT_VIDEO) == 0 || SDL_GetDisplayUsableBounds(display, &r) != 0 || r.w <= 0 || r.h <= 0) return nullptr;
    *storage = {r.x, r.y, r.w, r.h};
    return storage;
}

void quit_sdl_if_asked() {
    if (s_quit_sdl) SDL_Quit();
}

// Without an X or Wayland display SDL falls back on a video driver that
// shows nothing ("offscreen" or "dummy"): a launcher there would wait for
// ever on a user who cannot see it. As for the game window, a driver the
// user names or a display the environment names is used as it is.
bool driver_shows_windows() {
    for (const char* name : {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY"}) {
        if (korvane::platform::env_raw(name, korvane::platform::EnvEmpty::kIsUnset) != nullptr) return true;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver != nullptr && std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
}

}  // namespace

extern "C" {

void launcher_platform_set_quit_sdl(bool flag) { s_quit_sdl = flag; }

float launcher_parse_force_scale(const char* text) {
    if (text == nullptr) return 0.0f;
    const char* last = text + std::strlen(text);
    float value = 0.0f;
    const auto [end, ec] = std::from_chars(text, last, value);
    if (ec != std::errc() || end != last || text == last) return 0.0f;
    return value > 1.0f && value <= 4.0f ? value : 0.0f;
}

bool launcher_parse_usable_bounds(const char* text, LauncherArea* area) {
    if (text == nullptr || area == nullptr) return false;
    const char* last = text + std::strlen(text);
    const char* x = std::find(text, last, 'x');
    if (x == last) return false;
    const std::optional<int> w = whole_positive(text, x);
    const std::optional<int> h = whole_positive(x + 1, last);
    if (!w || !h) return false;
    *area = {0, 0, *w, *h};
    return true;
}

void launcher_fit_initial_size(int width, int height, const LauncherArea* area, int* out_width, int* out_height) {
    *out_width = width;
    *out_height = height;
    if (width <= 0 || height <= 0 || area == nullptr || area->w <= 0 || area->h <= 0) return;
    const int aw = area->w - 64;
    const int ah = area->h - 64;
    if (aw <= 0 || ah <= 0 || (width <= aw && height <= ah)) return;
    const double s = std::min(static_cast<double>(aw) / width, static_cast<double>(ah) / height);
    if (s >= 1.0) return;
    const int nw = static_cast<int>(width * s);
    const int nh = static_cast<int>(height * s);
    if (nw <= 819 && aw > 819) {
        *out_width = 820;
    } else {
        const int w = std::min(nw, aw);
        *out_width = w != 0 ? w : width;
    }
    if (ah > 599 && nh <= 599) {
        *out_height = 600;
    } else {
        const int h = std::min(nh, ah);
        *out_height = h != 0 ? h : height;
    }
}

LauncherPlacement launcher_fit_created_window(int width, int height, float pointer_scale, const LauncherArea* area,
                                              int top, int left, int bottom, int right) {
    LauncherPlacement p{};
    const float sc = pointer_scale > 0.0f ? pointer_scale : 1.0f;
    p.width = static_cast<int>(static_cast<float>(width) * sc);
    p.height = static_cast<int>(static_cast<float>(height) * sc);
    if (area == nullptr || area->w <= 0 || area->h <= 0) {
        p.centred = true;
        p.resize = sc != 1.0f;
        return p;
    }
    p.resize = true;
    const int margin = static_cast<int>(16.0f * sc) * 2;
    const int aw = area->w - left - right - margin;
    const int ah = area->h - top - bottom - margin;
    if (aw > 0 && ah > 0 && (p.width > aw || p.height > ah)) {
        p.width = std::min(p.width, aw);
        p.height = std::min(p.height, ah);
        p.maximise = true;
    }
    p.x = std::max(area->x + left + (area->w - p.width - left - right) / 2, area->x + left);
    p.y = std::max(area->y + top + (area->h - p.height - top - bottom) / 2, area->y + top);
    return p;
}

LauncherMetrics launcher_compute_metrics(int window_width, int window_height, int drawable_width,
                                         int drawable_height, float dpi, float forced) {
    float scale = 1.0f;
    if (drawable_width >= 1 && window_width >= 1) scale = static_cast<float>(drawable_width) / window_width;
    // A drawable the system does not scale itself: the display's DPI says
    // how large the interface should be.
    if (scale <= 1.001f && dpi > 0.0f) scale = std::max(dpi / 96.0f, scale);
    if (forced > 0.0f) scale = forced;

    LauncherMetrics m{window_width, window_height, scale, 1.0f};
    if (window_width > 0 && scale > 1.0f && (drawable_width == window_width || forced > 0.0f)) {
        m.logical_width = static_cast<int>(static_cast<float>(drawable_width) / scale);
        m.logical_height = static_cast<int>(static_cast<float>(drawable_height) / scale);
        if (m.logical_width > 0) m.pointer_scale = static_cast<float>(window_width) / m.logical_width;
    }
    return m;
}

float launcher_platform_forced_scale(void) { return forced_scale(); }

void launcher_platform_initial_size(int width, int height, int* out_width, int* out_height) {
    *out_width = width;
    *out_height = height;
    if (const float f = forced_scale(); f > 0.0f) {
        *out_width = static_cast<int>(static_cast<float>(width) * f);
        *out_height = static_cast<int>(static_cast<float>(height) * f);
    } else if (width > 0 && height > 0) {
        LauncherArea storage{};
        launcher_fit_initial_size(width, height, usable_area(0, &storage), out_width, out_height);
    }
}

bool launcher_platform_open(LauncherPlatform* platform, const char* title, int width, int height) {
    if (platform == nullptr) return false;
    *platform = LauncherPlatform{};
    launcher_boot_timing_mark("lyx:platform_open:begin");

    SDL_SetMainReady();
    // At default priority, so that the user's environment still decides.
    SDL_SetHintWithPriority("SDL_JOYSTICK_HIDAPI_PS5", "1", SDL_HINT_DEFAULT);
    SDL_SetHintWithPriority("SDL_JOYSTICK_HIDAPI_PS5_RUMBLE", "1", SDL_HINT_DEFAULT);
    SDL_SetHintWithPriority("SDL_GAMECONTROLLER_USE_BUTTON_LABELS", "0", SDL_HINT_DEFAULT);
    if (!korvane::platform::init_video(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR)) {
        korvane::platform::log_line(korvane::platform::LogCategory::kLauncherUi, korvane::platform::LogLevel::kError,
                                    "SDL_Init failed: %s\n", SDL_GetError());
        return false;
    }
    if (!driver_shows_windows()) {
        korvane::platform::log_line(korvane::platform::LogCategory::kLauncherUi, korvane::platform::LogLevel::kInfo,
                                    "no display to show the launcher on\n");
        quit_sdl_if_asked();
        return false;
    }
    SDL_version v{};
    SDL_GetVersion(&v);
    korvane::platform::log_line(korvane::platform::LogCategory::kLauncherUi, korvane::platform::LogLevel::kInfo,
                                "SDL runtime %u.%u.%u (%s)\n", v.major, v.minor, v.patch, SDL_GetRevision());

    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);

    int w = 0, h = 0;
    launcher_platform_initial_size(width, height, &w, &h);
    const bool fit = width > 0 && height > 0;

    const bool hidden = test_hidden();
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (hidden) flags |= SDL_WINDOW_HIDDEN;
    platform->window = SDL_CreateWindow(title != nullptr ? title : "Launcher", SDL_WINDOWPOS_CENTERED,
                                        SDL_WINDOWPOS_CENTERED, w, h, flags);
    if (platform->window == nullptr) {
        korvane::platform::log_line(korvane::platform::LogCategory::kLauncherUi, korvane::platform::LogLevel::kError,
                                    "SDL_CreateWindow failed: %s\n", SDL_GetError());
        quit_sdl_if_asked();
        return false;
    }
    korvane::platform::set_window_title(platform->window, title != nullptr ? title : "Launcher");  // and in UTF-8
    platform->gl_context = SDL_GL_CreateContext(platform->window);
    if (platform->gl_context == nullptr) {
        korvane::platform::log_line(korvane::platform::LogCategory::kLauncherUi, korvane::platform::LogLevel::kError,
                                    "SDL_GL_CreateContext failed: %s\n", SDL_GetError());
        SDL_DestroyWindow(platform->window);
        platform->window = nullptr;
        quit_sdl_if_asked();
        return false;
    }
    SDL_GL_MakeCurrent(platform->window, platform->gl_context);
    SDL_GL_SetSwapInterval(1);
    if (!hidden) SDL_RaiseWindow(platform->window);
    launcher_platform_refresh_metrics(platform);

    if (fit) {
        LauncherArea storage{};
        const LauncherArea* area = usable_area(SDL_GetWindowDisplayIndex(platform->window), &storage);
        int top = 0, left = 0, bottom = 0, right = 0;
        if (area != nullptr && SDL_GetWindowBordersSize(platform->window, &top, &left, &bottom, &right) != 0) {
            top = left = bottom = right = 0;  // no frame information: place the client area alone
        }
        const LauncherPlacement p =
            launcher_fit_created_window(width, height, platform->pointer_scale, area, top, left, bottom, right);
        if (p.resize) {
            SDL_SetWindowSize(platform->window, p.width, p.height);
            if (p.centred) {
                SDL_SetWindowPosition(platform->window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
            } else {
                SDL_SetWindowPosition(platform->window, p.x, p.y);
            }
            if (p.maximise) SDL_MaximizeWindow(platform->window);
            launcher_platform_refresh_metrics(platform);
        }
    }
    launcher_boot_timing_mark("lyx:platform_open:window+gl_ready");
    return true;
}

void launcher_platform_refresh_metrics(LauncherPlatform* platform) {
    if (platform == nullptr || platform->window == nullptr) return;
    int ww = 0, wh = 0;
    SDL_GetWindowSize(platform->window, &ww, &wh);
    SDL_GL_GetDrawableSize(platform->window, &platform->drawable_width, &platform->drawable_height);
    float dpi = 0.0f;
    const int display = SDL_GetWindowDisplayIndex(platform->window);
    if (display < 0 || SDL_GetDisplayDPI(display, nullptr, &dpi, nullptr) != 0) dpi = 0.0f;
    const LauncherMetrics m =
        launcher_compute_metrics(ww, wh, platform->drawable_width, platform->drawable_height, dpi, forced_scale());
    platform->logical_width = m.logical_width;
    platform->logical_height = m.logical_height;
    platform->scale = m.scale;
    platform->pointer_scale = m.pointer_scale;
}

void launcher_platform_set_icon(LauncherPlatform* platform, const char* path) {
    if (platform == nullptr || platform->window == nullptr || path == nullptr || path[0] == '\0') return;
    int w = 0, h = 0;
    unsigned char* pixels = launcher_image_load_rgba(path, &w, &h);
    if (pixels == nullptr) return;
    SDL_Surface* surface = SDL_CreateRGBSurfaceFrom(pixels, w, h, 32, w * 4, 0x000000FFu, 0x0000FF00u,
                                                    0x00FF0000u, 0xFF000000u);
    if (surface != nullptr) {
        SDL_SetWindowIcon(platform->window, surface);
        SDL_FreeSurface(surface);
    }
    launcher_image_free(pixels);
}

void launcher_platform_present(LauncherPlatform* platform) {
    if (platform != nullptr && platform->window != nullptr) SDL_GL_SwapWindow(platform->window);
}

void launcher_platform_close(LauncherPlatform* platform) {
    if (platform == nullptr) return;
    if (platform->gl_context != nullptr) {
        SDL_GL_DeleteContext(platform->gl_context);
        platform->gl_context = nullptr;
    }
    if (platform->window != nullptr) {
        SDL_DestroyWindow(platform->window);
        platform->window = nullptr;
    }
    SDL_GL_ResetAttributes();
    quit_sdl_if_asked();
}

}  // extern "C"
