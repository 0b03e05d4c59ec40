#include "src/runtime/host/host_chrome.h"

#include "src/runtime/host/host_window_backend.h"

namespace korvane {

// Only the game's overlay hook is drawn so far; the frame-rate box, the pad,
// its toggle and the long-press ring come later.
void draw_host_chrome(HostWindow::Backend* backend, HostOverlay& overlay, bool menu_open) {
    if (menu_open) return;
    if (backend->host_overlay) backend->host_overlay(&overlay);
}

}  // namespace korvane
