// The cartridge's four-pin GPIO port at ROM offsets 0xC4 (data), 0xC6
// (direction) and 0xC8 (control), and the interface of the chips wired to it.
//
// The port does not own its devices: the bus holds the clock, gyro and solar
// sensor by value and attaches them here once, before guest code runs.
#pragma once

#include "src/platform/types.h"

namespace gba {

// A chip on the GPIO pins. Pin i is bit i of the four-bit data value.
class GpioDevice {
public:
    virtual ~GpioDevice() = default;

    // The chip is present on this cartridge.
    virtual bool gpio_active() const = 0;
    // The four data bits the game has written, after every data write.
    virtual void gpio_write(u8 pins) = 0;
    // The level (0 or 1) the chip drives on pin 0-3, or negative when it
    // leaves that pin alone.
    virtual int gpio_drive(u8 pin) const = 0;
};

struct GpioPort {
    static constexpr u32 kData = 0xC4;
    static constexpr u32 kDirection = 0xC6;
    static constexpr u32 kControl = 0xC8;
    static constexpr int kMaxDevices = 4;

    u8 data_out = 0;     // four bits last written to the data register
    u8 data_in = 0;      // four bits the devices drive, as last latched
    u8 direction = 0;    // bit set: pin is a GBA output; clear: driven by a device
    u8 read_enable = 0;  // control bit 0: the registers read back
    GpioDevice* devices[kMaxDevices] = {};
    i32 count = 0;

    // Appends a device; null, an already attached device and a fifth are ignored.
    void attach(GpioDevice* device);

    // At least one attached device is present on the cartridge.
    bool active() const;

    // One register byte at a ROM offset (0 while reads are disabled).
    u8 read(u32 offset) const;
    // The data register: GBA outputs show data_out, inputs show data_in.
    u8 read_data() const;
    // One register byte at a ROM offset.
    void write(u32 offset, u8 value);
    // Recomputes data_in from what the devices drive on the input pins.
    void latch_driven();
};

}  // namespace gba
