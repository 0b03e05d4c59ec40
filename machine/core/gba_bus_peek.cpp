#include "machine/core/gba_bus_peek.h"

#include "machine/core/gba_bus.h"
#include "machine/core/gba_memory.h"

namespace gba {
namespace {

u32 peek_le32(const u8* p) { return u32{p[0]} | (u32{p[1]} << 8) | (u32{p[2]} << 16) | (u32{p[3]} << 24); }

}  // namespace

u32 peek_guest_u32(const GbaBus& bus, u32 address) {
    address &= ~3u;
    switch (classify(address)) {
        case Region::BIOS:
            return bus.bios != nullptr ? peek_le32(bus.bios->image + address) : 0;
        case Region::EWRAM: return peek_le32(bus.ewram + (address & (GbaBus::kEwramSize - 1)));
        case Region::IWRAM: return peek_le32(bus.iwram + (address & (GbaBus::kIwramSize - 1)));
        case Region::PAL: return peek_le32(bus.palette + (address & (GbaBus::kPaletteSize - 1)));
        case Region::OAM: return peek_le32(bus.oam + (address & (GbaBus::kOamSize - 1)));
        case Region::VRAM: return peek_le32(bus.vram + resolve_offset(address, Region::VRAM));
        case Region::ROM: {
            if (bus.rom == nullptr) return 0;
            u64 offset = address & 0x1FFFFFF;
            if (bus.matrix.active && !bus.matrix.translate(offset, 4, &offset)) return 0;
            if (offset > bus.rom_size || bus.rom_size - offset < 4) return 0;
            return peek_le32(bus.rom + offset);
        }
        default: return 0;  // I/O, save memory, open bus: nothing to peek without a device read
    }
}

u8 peek_guest_u8(const GbaBus& bus, u32 address) {
    return static_cast<u8>(peek_guest_u32(bus, address) >> (8 * (address & 3)));
}

u16 peek_guest_u16(const GbaBus& bus, u32 address) {
    return static_cast<u16>(peek_guest_u32(bus, address) >> (8 * (address & 2)));
}

}  // namespace gba
