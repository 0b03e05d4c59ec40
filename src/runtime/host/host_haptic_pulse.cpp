// The rumble pulse of the open game window, as the game layer asks for it; a
// test program can record the pulses instead.
#include "src/runtime/host/host_window.h"

namespace korvane {

namespace {
void (*g_host_haptic_pulse_seam)(int, float) = nullptr;
}  // namespace

void set_host_haptic_pulse(void (*pulse)(int duration_ms, float strength)) { g_host_haptic_pulse_seam = pulse; }

void host_haptic_pulse(int duration_ms, float strength) {
    if (g_host_haptic_pulse_seam != nullptr) {
        g_host_haptic_pulse_seam(duration_ms, strength);
        return;
    }
    if (g_haptic_window != nullptr) g_haptic_window->haptic_pulse(duration_ms, strength);
}

}  // namespace korvane
