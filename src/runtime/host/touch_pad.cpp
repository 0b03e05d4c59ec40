#include "src/runtime/host/touch_pad.h"

namespace korvane {

PadLayout compute_pad_layout(const HostWindow::Backend*) { return PadLayout{}; }

}  // namespace korvane
