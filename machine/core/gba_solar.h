// Light sensor of the solar cartridges, read over the GPIO port.
//
// Pin 1 high resets a 12-bit pulse counter and samples the light level; each
// rising edge of pin 0 counts one pulse, and pin 3 turns to 1 once the count
// reaches 255 minus the level, so more light means fewer pulses. Pin 2 low
// selects the chip.
#pragma once

#include <functional>

#include "machine/core/gba_gpio.h"
#include "src/platform/types.h"

namespace gba {

class GbaSolarSensor : public GpioDevice {
public:
    ~GbaSolarSensor() override = default;

    // Present when `enabled` and RECOMP_SOLAR_OFF is not set; a valid
    // RECOMP_SOLAR_FIXED (0-255) pins the level. Keeps `override_level` and
    // `brightness_provider`.
    void configure(bool enabled);

    // The level the sensor would sample now, -1 without a source.
    int diagnostic_brightness() const;
    // The counter threshold for the current level (255 - level), -1 without
    // a source.
    int sample_threshold();

    bool gpio_active() const override { return active; }
    void gpio_write(u8 pins) override;
    int gpio_drive(u8 pin) const override;

    bool active = false;
    // The host's brightness 0-255 (its low byte is used); installed by the
    // session runner.
    std::function<int()> brightness_provider;
    u16 counter = 0;         // pulses since the last reset, 12 bits
    u8 threshold = 0xFF;     // count at which pin 3 turns to 1
    bool clock_low = false;  // pin 0 was low at the last data write
    bool selected = false;   // pin 2 was low at the last data write
    bool pinned = false;     // RECOMP_SOLAR_FIXED holds a valid level
    i32 override_level = -1; // set by replay playback; -1 for none
    u8 fixed_level = 0;

private:
    // The level from the first source that applies: override, fixed level,
    // provider. False when there is none.
    bool level(int* out) const;
};

}  // namespace gba
