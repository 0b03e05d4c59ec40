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

namespace {

// SIOCNT's bits a write leaves as they are, by mode (RCNT bit 15 clear,
// SIOCNT bits 12-13): the SI line in normal mode (bits 4-6 there read 0),
// the terminals, ID and error flag in multi-player mode, the FIFO and error
// flags in UART mode. Bit 15 reads 0 in every mode.
u16 serial_control_written(u16 old, u16 value, u16 rcnt) {
    if (rcnt & 0x8000) return value;  // general purpose or JOY bus: SIOCNT is not in use
    switch ((value >> 12) & 3) {
        case 2: return static_cast<u16>((value & ~0x807Cu) | (old & 0x007Cu));  // multi-player
        case 3: return static_cast<u16>((value & ~0x8070u) | (old & 0x0070u));  // UART
        default: return static_cast<u16>((value & ~0x8074u) | (old & 0x0004u));  // normal
    }
}

}  // namespace

// JOYCNT: bits 0-2, the JOY bus's interrupt flags, are cleared by writing
// 1; bit 6 is the interrupt enable. JOYSTAT: bits 1 and 3 (receive and
// send status) are the port's, bits 4-5 general-purpose flags.
void GbaIo::write_joy_register(u32 offset, u16 value) {
    if (offset == io_reg::kJoycnt) {
        store16(offset, static_cast<u16>((reg16(offset) & 0x0007u & ~value) | (value & 0x0040u)));
    } else {
        store16(offset, static_cast<u16>((reg16(offset) & 0x000Au) | (value & 0x0030u)));
    }
}

// A transfer starts on the rising edge of the start bit with the internal
// clock selected and none running, in normal and multi-player mode (in UART
// mode bit 7 is the data length).
void GbaIo::write_serial_control(u16 value) {
    const u16 old = reg16(io_reg::kSiocnt);
    const u16 rcnt = reg16(io_reg::kRcnt);
    value = serial_control_written(old, value, rcnt);
    store16(io_reg::kSiocnt, value);
    const bool has_start = (rcnt & 0x8000) == 0 && (value & 0x3000) != 0x3000;
    const bool start_edge = has_start && (old & kSerialSioStart) == 0 && (value & kSerialSioStart) != 0;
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
