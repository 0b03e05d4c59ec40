// The window's fonts come from KV_TEST_FONT_DIR (unset: none), and the display
// reports the DPI in KV_TEST_DISPLAY_DPI (unset: the query fails).
#include <cstdlib>

#include "src/platform/env.h"
#include "src/runtime/host/host_window_backend.h"

namespace {

std::string test_font_dir() {
    const std::string dir = korvane::platform::env_get("KV_TEST_FONT_DIR").value_or("/nonexistent");
    return dir + "/";
}

bool test_display_dpi(int, float* ddpi) {
    const auto text = korvane::platform::env_get("KV_TEST_DISPLAY_DPI");
    if (!text) return false;
    *ddpi = std::strtof(text->c_str(), nullptr);
    return true;
}

const korvane::HostWindowSeams kTestWindowSeams{test_font_dir, test_display_dpi};
const bool window_seams_installed = (korvane::set_host_window_seams(&kTestWindowSeams), true);

}  // namespace
