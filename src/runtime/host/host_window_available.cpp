// Whether a session may open a window on its own. The windowed session does
// not exist yet, so every run without an explicit choice stays headless.
#include "src/runtime/host/host_window.h"

namespace korvane {

bool HostWindow::is_available() { return false; }

}  // namespace korvane
