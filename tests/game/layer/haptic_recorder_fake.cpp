// The window's rumble pulse, recorded for the game layer's tests.
#include "src/runtime/host/host_window.h"
#include "tests/game/layer/policy_fixture.h"

namespace kvtest {

std::vector<HapticPulse>& haptic_pulses() {
    static std::vector<HapticPulse> pulses;
    return pulses;
}

std::function<void()>& on_haptic_pulse() {
    static std::function<void()> call;
    return call;
}

}  // namespace kvtest

namespace {

void record_haptic_pulse(int duration_ms, float strength) {
    kvtest::haptic_pulses().push_back({duration_ms, strength});
    if (kvtest::on_haptic_pulse()) kvtest::on_haptic_pulse()();
}

const bool haptic_recorder_installed = (korvane::set_host_haptic_pulse(record_haptic_pulse), true);

}  // namespace
