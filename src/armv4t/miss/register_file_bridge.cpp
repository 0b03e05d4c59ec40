#include "src/armv4t/miss/register_file_bridge.h"

#include "machine/core/gba_bus.h"

u8 ForceInterpBus::read8(u32 address) { return static_cast<u8>(bus_read_u8(address)); }
u16 ForceInterpBus::read16(u32 address) { return static_cast<u16>(bus_read_u16(address)); }
u32 ForceInterpBus::read32(u32 address) { return static_cast<u32>(bus_read_u32(address)); }
void ForceInterpBus::write8(u32 address, u8 value) { bus_write_u8(address, value); }
void ForceInterpBus::write16(u32 address, u16 value) { bus_write_u16(address, value); }
void ForceInterpBus::write32(u32 address, u32 value) { bus_write_u32(address, value); }

u32 ForceInterpBus::access_cycles(u32 address, u8 width, bool sequential) const {
    return bus_->access_cycles(address, width, sequential);
}

u32 ForceInterpBus::code_wait(u32 address, bool thumb, bool sequential) const {
    return bus_->code_wait(address, thumb, sequential);
}

int ForceInterpBus::prefetch_stall(int cycles, u32 pc, bool thumb) {
    return bus_->prefetch_stall(cycles, pc, thumb);
}
