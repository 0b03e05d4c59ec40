// Stand-in until the host window lands: no window can be opened, and a window
// object presents and plays nothing.
#include "src/runtime/host/host_window.h"

namespace korvane {

bool HostWindow::is_available() { return false; }

void HostWindow::present(const u8*) {}

void HostWindow::present(const u8*, u32, u32) {}

void HostWindow::push_audio_stereo_block(const i16*, u64, u32) {}

void HostWindow::reset_audio() {}

void HostWindow::service_events() {}

bool HostWindow::touch_pad_visible() const { return false; }

}  // namespace korvane
