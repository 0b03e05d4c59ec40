// The config.ini writer of the touch and audio choices. The touch settings
// are not kept yet, so nothing is written.
#include "src/runtime/host/host_window_backend.h"

namespace korvane {

bool save_touch_config(const HostWindow::Backend*) { return false; }

}  // namespace korvane
