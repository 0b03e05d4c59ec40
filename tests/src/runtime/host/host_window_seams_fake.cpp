// The window's fonts come from KV_TEST_FONT_DIR (unset: none), and the display
// reports the DPI in KV_TEST_DISPLAY_DPI (unset: the query fails).
#include <cstdlib>

#include "src/platform/env.h"
#include "src/runtime/host/host_window_backend.h"

namespace korvane {

std::string host_font_dir() {
    const std::string dir = platform::env_get("KV_TEST_FONT_DIR").value_or("/nonexistent");
    return dir + "/";
}

bool host_display_dpi(int, float* ddpi) {
    const auto text = platform::env_get("KV_TEST_DISPLAY_DPI");
    if (!text) return false;
    *ddpi = std::strtof(text->c_str(), nullptr);
    return true;
}

}  // namespace korvane
