// The link-cable port: the serial registers at 0x120-0x12B and 0x134-0x135
// of the I/O block, and the interface of a link partner plugged into it.
//
// With a partner attached to the register file, every serial register access
// and all serial time go to the partner. Without one the port runs a bare
// internal-clock transfer: after the transfer's length in cycles it receives
// all ones (nothing answers on the wire), clears the start bit and raises the
// serial interrupt when enabled. Nothing in this system attaches a partner:
// the interface is the extension point for a link implementation.
//
// The port's state (`serial_device`, `sio_busy`, `sio_remaining`, SIOCNT in
// the register bytes) lives in gba::GbaIo; its operations there
// (`set_serial_device`, `write_serial_control`, `tick_sio`,
// `cycles_until_next_sio_event` and the routing to an attached partner) are
// defined in gba_serial_device.cpp.
#pragma once

#include "src/platform/types.h"

namespace gba {

class GbaIo;

// Internal-clock transfer lengths in cycles, indexed by
// (SIOCNT bit 12, 32-bit) * 2 + (SIOCNT bit 1, 2 MHz).
inline constexpr u32 kSioCycles[4] = {512, 64, 2048, 256};

// A link partner. The virtual slot order is part of the interface: do not
// reorder, insert or remove operations.
class GbaSerialDevice {
public:
    // Detaches from the owner without telling `connection_changed`.
    virtual ~GbaSerialDevice();

    // The value of the serial register at `offset` (even, in the window).
    virtual u16 read16(u32 offset) = 0;
    // A write to a serial register: mask 0xFFFF for halfword writes, 0x00FF
    // or 0xFF00 for byte writes with the byte already shifted into its lane.
    virtual void write16(u32 offset, u16 value, u16 mask) = 0;
    // Advances the partner's own time.
    virtual void tick(u32 cycles) = 0;
    // Cycles until the partner's next event.
    virtual u32 cycles_until_next_event() const = 0;
    // Told after the partner was attached or detached.
    virtual void connection_changed() {}

    // Raises the serial interrupt (IF bit 7) on the owner; nothing when detached.
    void request_irq();

    // The register file this partner is attached to, or null. Written only
    // by the register file's attach and by the destructor.
    GbaIo* owner = nullptr;

protected:
    GbaSerialDevice() = default;
    GbaSerialDevice(const GbaSerialDevice&) = delete;
    GbaSerialDevice& operator=(const GbaSerialDevice&) = delete;
};

}  // namespace gba
