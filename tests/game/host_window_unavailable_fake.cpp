// A build without a usable window system: no session may choose a window.
#include "src/runtime/host/host_window.h"

namespace {

bool test_window_unavailable() { return false; }

const bool window_unavailable_installed = (korvane::set_host_window_available(test_window_unavailable), true);

}  // namespace
