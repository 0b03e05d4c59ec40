// What the window draws over the game picture while the settings menu is
// closed: the frame-rate box, the game's overlay, the touch pad, its toggle
// button and the long-press ring.
#pragma once

#include "src/runtime/host/host_overlay.h"
#include "src/runtime/host/host_window.h"

namespace korvane {

// Draws the chrome on `overlay`; nothing while the menu is open.
void draw_host_chrome(HostWindow::Backend* backend, HostOverlay& overlay, bool menu_open);

}  // namespace korvane
