// Side-effect-free reads of guest memory for reports and debuggers.
//
// A peek reads the backing arrays directly: BIOS image, work RAM, palette,
// VRAM, OAM and cartridge ROM (through the paging mapper when it is active).
// I/O, save memory and open bus read as 0, so a peek never steps the EEPROM or
// a GPIO device, never counts an unmapped access and never changes the BIOS
// latch: a report written from a stuck machine describes it as it was.
#pragma once

#include "src/platform/types.h"

namespace gba {

class GbaBus;

// The aligned word containing `address` (the address is aligned down).
u32 peek_guest_u32(const GbaBus& bus, u32 address);

// The byte or halfword lane of that word that `address` selects (aligned down
// to the width first).
u8 peek_guest_u8(const GbaBus& bus, u32 address);
u16 peek_guest_u16(const GbaBus& bus, u32 address);

}  // namespace gba
