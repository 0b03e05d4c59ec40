#include "machine/core/gba_solar.h"

#include <cstdio>
#include <cstdlib>

#include "src/platform/env.h"

namespace gba {

namespace platform = korvane::platform;

void GbaSolarSensor::configure(bool enabled) {
    active = enabled && !platform::env_switch("RECOMP_SOLAR_OFF", platform::env_rule::any_value);
    counter = 0;
    threshold = 0xFF;
    clock_low = false;
    selected = false;
    pinned = false;
    fixed_level = 0;

    if (const char* fixed = platform::env_raw("RECOMP_SOLAR_FIXED")) {
        char* end = nullptr;
        const long long value = std::strtoll(fixed, &end, 0);
        if (end != fixed && value >= 0 && value <= 255) {
            pinned = true;
            fixed_level = static_cast<u8>(value);
        }
    }
    if (active) std::printf("solar_sensor=ENABLED%s\n", pinned ? " (RECOMP_SOLAR_FIXED pinned)" : "");
}

bool GbaSolarSensor::level(int* out) const {
    if (override_level >= 0) {
        *out = override_level;
    } else if (pinned) {
        *out = fixed_level;
    } else if (brightness_provider) {
        *out = brightness_provider() & 0xFF;
    } else {
        return false;
    }
    return true;
}

int GbaSolarSensor::diagnostic_brightness() const {
    int value = 0;
    return level(&value) ? value : -1;
}

int GbaSolarSensor::sample_threshold() {
    int value = 0;
    return level(&value) ? static_cast<u8>(~value) : -1;
}

int GbaSolarSensor::gpio_drive(u8 pin) const {
    if (pin != 3 || !selected) return -1;
    return counter >= threshold ? 1 : 0;
}

void GbaSolarSensor::gpio_write(u8 pins) {
    const bool clock = (pins & 1) != 0;
    const bool reset = (pins & 2) != 0;
    selected = (pins & 4) == 0;
    if (!selected) return;
    if (reset) {
        clock_low = true;
        counter = 0;
        int value = 0;
        threshold = level(&value) ? static_cast<u8>(255 - value) : 0xFF;
    }
    if (clock && clock_low) counter = (counter + 1) & 0xFFF;
    clock_low = !clock;
}

}  // namespace gba
