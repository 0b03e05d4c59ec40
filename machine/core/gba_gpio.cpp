#include "machine/core/gba_gpio.h"

namespace gba {

void GpioPort::attach(GpioDevice* device) {
    if (device == nullptr || count >= kMaxDevices) return;
    for (i32 i = 0; i < count; ++i) {
        if (devices[i] == device) return;
    }
    devices[count++] = device;
}

bool GpioPort::active() const {
    for (i32 i = 0; i < count; ++i) {
        if (devices[i]->gpio_active()) return true;
    }
    return false;
}

u8 GpioPort::read(u32 offset) const {
    if (read_enable == 0) return 0;
    switch (offset) {
        case kData: return read_data();
        case kDirection: return direction;
        case kControl: return 1;
        default: return 0;
    }
}

u8 GpioPort::read_data() const {
    return static_cast<u8>((data_out & direction) | (data_in & ~direction & 0xF));
}

void GpioPort::write(u32 offset, u8 value) {
    switch (offset) {
        case kDirection:
            direction = value & 0xF;
            latch_driven();
            break;
        case kControl:
            read_enable = value & 1;
            break;
        case kData:
            data_out = value & 0xF;
            for (i32 i = 0; i < count; ++i) {
                if (devices[i]->gpio_active()) devices[i]->gpio_write(data_out);
            }
            latch_driven();
            break;
        default:
            break;
    }
}

void GpioPort::latch_driven() {
    u8 latched = 0;
    for (u8 pin = 0; pin < 4; ++pin) {
        if (direction & (1u << pin)) continue;
        for (i32 i = 0; i < count; ++i) {
            if (!devices[i]->gpio_active()) continue;
            int level = devices[i]->gpio_drive(pin);
            if (level >= 0) {
                latched |= static_cast<u8>((level & 1) << pin);
                break;
            }
        }
    }
    data_in = latched;
}

}  // namespace gba
