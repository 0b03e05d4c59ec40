// The rumble pulse of the open game window, as the game layer asks for it: a
// unit of its own, so a test program can record the pulses instead.
#include "src/runtime/host/host_window.h"

namespace korvane {

void host_haptic_pulse(int duration_ms, float strength) {
    if (g_haptic_window != nullptr) g_haptic_window->haptic_pulse(duration_ms, strength);
}

}  // namespace korvane
