// The GBA's guest address map: which memory or device answers an address,
// and where inside its backing store the address lands once the mirrors are
// folded. Every access of the memory bus starts here.
#pragma once

#include "src/platform/types.h"

namespace gba {

enum class Region : u8 {
    BIOS = 0,      // 16 KiB system ROM, no mirror
    EWRAM = 1,     // 256 KiB, repeated through 0x02000000-0x02FFFFFF
    IWRAM = 2,     // 32 KiB, repeated through 0x03000000-0x03FFFFFF
    IO = 3,        // I/O registers and memory control; the full 24-bit offset
    PAL = 4,       // 1 KiB palette RAM, repeated
    VRAM = 5,      // 128 KiB window (96 KiB backed), repeated
    OAM = 6,       // 1 KiB object attributes, repeated
    ROM = 7,       // one 32 MiB cartridge window seen in three wait-state areas
    SAVE = 8,      // cartridge SRAM / Flash window
    OPENBUS = 9,   // nothing answers
    UNKNOWN = 10,  // never produced by classify; the bus treats it as OPENBUS
};

// The region of a guest address.
constexpr Region classify(u32 address) {
    if (address > 0x0FFFFFFF) return Region::OPENBUS;
    switch (address >> 24) {
        case 0x0: return address < 0x4000 ? Region::BIOS : Region::OPENBUS;
        case 0x2: return Region::EWRAM;
        case 0x3: return Region::IWRAM;
        case 0x4: return Region::IO;
        case 0x5: return Region::PAL;
        case 0x6: return Region::VRAM;
        case 0x7: return Region::OAM;
        case 0x8: case 0x9: case 0xA: case 0xB: case 0xC: case 0xD: return Region::ROM;
        case 0xE: case 0xF: return Region::SAVE;
        default: return Region::OPENBUS;  // 0x01
    }
}

// The offset of `address` inside `region`'s backing store (the region is the
// caller's classify result; the offset follows from it alone).
constexpr u64 resolve_offset(u32 address, Region region) {
    switch (region) {
        case Region::BIOS: return address;
        case Region::EWRAM: return address & 0x3FFFFu;
        case Region::IWRAM: return address & 0x7FFFu;
        case Region::IO: return u32(address - 0x04000000u);
        case Region::PAL: return address & 0x3FFu;
        case Region::VRAM: {
            // Each 128 KiB window holds 96 KiB; its last 32 KiB repeat the
            // 32 KiB before them.
            const u32 offset = address & 0x1FFFFu;
            return offset >= 0x18000u ? offset - 0x8000u : offset;
        }
        case Region::OAM: return address & 0x3FFu;
        case Region::ROM: return address & 0x1FFFFFFu;
        case Region::SAVE: return u32(address - 0x0E000000u);
        default: return 0;
    }
}

// Whether DISPCNT selects a bitmap mode (3, 4 or 5).
constexpr bool is_bitmap_mode(u16 dispcnt) { return (dispcnt & 7u) - 3u < 3u; }

// In the bitmap modes the OBJ side of the bus cannot reach the background
// bank that 0x06018000-0x0601BFFF would mirror: reads give 0, writes drop.
constexpr bool in_bitmap_vram_hole(u32 address, u16 dispcnt) {
    return is_bitmap_mode(dispcnt) && (address & 0x1FFFFu) - 0x18000u < 0x4000u;
}

// The background engine's share of VRAM (folded offsets below it): 64 KiB in
// the tile modes, 80 KiB in the bitmap modes. The rest belongs to sprites,
// which ignore byte stores.
constexpr u32 background_vram_end(u16 dispcnt) { return is_bitmap_mode(dispcnt) ? 0x14000u : 0x10000u; }

// Writes to work RAM are counted in pages of 256 bytes, one counter per page:
// EWRAM's 1,024 pages first, then IWRAM's 128. Code compared once with the
// bytes it was translated from stays trusted while the counters of the pages
// it lies on stand still.
inline constexpr u32 kRamWritePageShift = 8;
inline constexpr u32 kRamWritePageSize = 1u << kRamWritePageShift;
inline constexpr u32 kEwramWritePages = 0x40000u >> kRamWritePageShift;
inline constexpr u32 kRamWritePages = kEwramWritePages + (0x8000u >> kRamWritePageShift);

// The counter of an EWRAM (0x02) or IWRAM (0x03) address, mirrors folded.
constexpr u32 ram_write_page(u32 address) {
    return (address >> 24) == 0x03 ? kEwramWritePages + ((address & 0x7FFFu) >> kRamWritePageShift)
                                   : (address & 0x3FFFFu) >> kRamWritePageShift;
}

// Short upper-case name of a region for diagnostics ("??" past UNKNOWN).
const char* region_name(Region region);

}  // namespace gba
