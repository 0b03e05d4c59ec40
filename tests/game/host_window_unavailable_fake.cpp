// A build without a usable window system: no session may choose a window.
#include "src/runtime/host/host_window.h"

namespace korvane {

bool HostWindow::is_available() { return false; }

}  // namespace korvane
