#include "machine/core/gba_serial_device.h"

#include <stdexcept>

#include "machine/core/gba_io.h"

namespace gba {
namespace {

constexpr u16 kSerialSioStart = 0x0080;
constexpr u16 kSerialSioInternalClock = 0x0001;
constexpr u16 kSerialSioFast = 0x0002;
constexpr u16 kSerialSio32Bit = 0x1000;
constexpr u16 kSioIrqEnable = 0x4000;

}  // namespace

GbaSerialDevice::~GbaSerialDevice() {
    if (owner == nullptr) return;
    GbaIo& io = *owner;
    if (io.serial_device == this) io.serial_device = nullptr;
    io.sio_busy = false;
    io.sio_remaining = 0;
    owner = nullptr;
}

void GbaSerialDevice::request_irq() {
    if (owner != nullptr) owner->request_irq(irq::kSerial);
}

// Attaching the attached device again does nothing; a device that belongs to
// a register file already is refused and nothing changes. Any change cancels a
// running internal-clock transfer.
void GbaIo::set_serial_device(GbaSerialDevice* device) {
    if (device == serial_device) return;
    if (device != nullptr && device->owner != nullptr) {
        throw std::logic_error("serial device already belongs to a GBA");
    }
    if (GbaSerialDevice* old = serial_device) {
        serial_device = nullptr;
        old->owner = nullptr;
        old->connection_changed();
    }
    sio_busy = false;
    sio_remaining = 0;
    if (device != nullptr) {
        serial_device = device;
        device->owner = this;
        device->connection_changed();
    }
}

// A transfer starts on the rising edge of the start bit with the internal
// clock selected and none running.
void GbaIo::write_serial_control(u16 value) {
    const u16 old = reg16(io_reg::kSiocnt);
    store16(io_reg::kSiocnt, value);
    const bool start_edge = (old & kSerialSioStart) == 0 && (value & kSerialSioStart) != 0;
    // With the external clock the start bit stays set for good: no partner
    // drives the clock.
    if (!start_edge || (value & kSerialSioInternalClock) == 0 || sio_busy) return;
    sio_busy = true;
    sio_remaining = kSioCycles[((value & kSerialSio32Bit) ? 2 : 0) + ((value & kSerialSioFast) ? 1 : 0)];
}

void GbaIo::tick_sio(u32 cycles) {
    if (serial_device != nullptr) {
        serial_device->tick(cycles);
        return;
    }
    if (!sio_busy) return;
    if (cycles < sio_remaining) {
        sio_remaining -= cycles;
        return;
    }
    sio_busy = false;
    sio_remaining = 0;
    for (u32 i = 0; i < 4; ++i) regs[io_reg::kSiodata32 + i] = 0xFF;  // nothing on the wire
    const u16 control = reg16(io_reg::kSiocnt);
    store16(io_reg::kSiocnt, static_cast<u16>(control & ~kSerialSioStart));
    if (control & kSioIrqEnable) request_irq(irq::kSerial);
}

u32 GbaIo::cycles_until_next_sio_event() const {
    if (serial_device != nullptr) return serial_device->cycles_until_next_event();
    if (!sio_busy) return 0xFFFFFFFFu;
    return sio_remaining == 0 ? 1 : sio_remaining;
}

u16 GbaIo::serial_device_read16(u32 offset) { return serial_device->read16(offset); }

void GbaIo::serial_device_write16(u32 offset, u16 value, u16 mask) { serial_device->write16(offset, value, mask); }

}  // namespace gba
