// Rotation-rate sensor of the gyro cartridge, read over the GPIO port.
//
// Pin 0 high latches a 12-bit sample into a 16-bit shift register; the game
// then reads it on pin 2, most significant bit first: bit 15 right after the
// latch, one more bit on each falling edge of pin 1. Pin 3 is the cartridge's
// motor line, which is only recorded.
#pragma once

#include "machine/core/gba_gpio.h"
#include "src/platform/types.h"

namespace gba {

class GbaGyro : public GpioDevice {
public:
    static constexpr i32 kCentre = 1792;
    static constexpr i32 kMinOffset = -1792;
    static constexpr i32 kMaxOffset = 2303;

    ~GbaGyro() override = default;

    // Active for the gyro cartridge's game codes "RZWJ", "RZWE" and "RZWP";
    // then reads KORVANE_GYRO_TEST ("sweep", or a fixed offset).
    void configure(const u8* rom, u64 size);

    // The reading as an offset from the centre, clamped to -1792..2303.
    void set_sample_offset(i32 offset);

    // Loads the next sample into the shift register without driving it.
    void capture_sample();

    bool gpio_active() const override { return active; }
    void gpio_write(u8 pins) override;
    int gpio_drive(u8 pin) const override { return pin == 2 && sample_valid ? drive_bit : -1; }

    bool active = false;
    bool clock_prev = false;    // pin 1 at the last data write
    bool sample_valid = false;  // a sample is latched, so pin 2 is driven
    u8 drive_bit = 0;           // the bit on pin 2
    u8 motor = 0;               // pin 3 at the last data write
    bool sweep = false;         // test mode: a triangle wave of samples
    i32 sample_offset = 0;
    u16 shift = 0;
    u32 sweep_counter = 0;

private:
    // The next sample value, 0-4095; advances the test-mode wave.
    u16 next_sample();
};

}  // namespace gba
