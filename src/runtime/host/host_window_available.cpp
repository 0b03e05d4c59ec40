// Whether a session may open a window on its own: SDL2 is part of this
// build, so every unbounded run without a window choice plays in one.
#include "src/runtime/host/host_window.h"

namespace korvane {

bool HostWindow::is_available() { return true; }

}  // namespace korvane
