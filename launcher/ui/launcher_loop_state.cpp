// The window loop's state shared with the pages.
#include "launcher/ui/launcher_backend.h"
#include "src/platform/log.h"

#include <climits>
#include <cstdio>

LauncherGamepadInfo g_pads[kLauncherMaxPads] = {};
int g_pad_count = 0;
bool s_pad_nav_armed = false;
ModBindingCapture s_mod_binding_capture;
int s_automap_i = -1;

int launcher_smoke_frame_limit(const char* text) {
    if (text == nullptr) return 0;
    const char* at = text;
    while (*at == ' ' || *at == '\t') ++at;
    const bool negative = *at == '-';
    if (*at == '+' || *at == '-') ++at;
    const char* digits = at;
    long long value = 0;
    for (; *at >= '0' && *at <= '9'; ++at) {
        if (value < INT_MAX) value = value * 10 + (*at - '0');
    }
    if (at == digits || *at != '\0') {
        korvane::platform::log_line(korvane::platform::LogCategory::kLauncherUi, korvane::platform::LogLevel::kError,
                                    "LNG_SMOKE_FRAMES=%s is not a number; ignored\n", text);
        return 0;
    }
    if (negative) return 0;
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

LauncherDisplaySize launcher_display_size(const LauncherPlatform& platform, bool minimized) {
    LauncherDisplaySize size;
    if (platform.window == nullptr || platform.pointer_scale == 1.0f || platform.logical_width <= 0 ||
        platform.logical_height <= 0) {
        return size;
    }
    size.apply = true;
    if (minimized) return size;
    size.width = static_cast<float>(platform.logical_width);
    size.height = static_cast<float>(platform.logical_height);
    size.framebuffer_scale = platform.scale;
    return size;
}
