// Paging mapper of cartridges larger than the 32 MiB the GBA can address.
//
// The first 8 KiB of the cartridge window (the aperture) is sixteen 512-byte
// pages, each showing any 512-byte block of the physical ROM. The game moves
// blocks into the aperture through four registers at 0x08800100-0x088001FF
// (repeating every 64 bytes, and mirrored in the other two cartridge windows).
// Only images above 32 MiB whose game code starts with 'M' carry the mapper;
// for every other cartridge translation is the identity with a bounds check.
#pragma once

#include "machine/core/snapshot.h"
#include "src/platform/types.h"

namespace gba {

struct GbaMatrixMemory {
    static constexpr u64 kAddressableRom = 0x2000000;
    static constexpr u32 kApertureSize = 0x2000;
    static constexpr u32 kPageSize = 0x200;
    static constexpr int kPageCount = 16;
    // Size in bytes of the state written by `serialize`.
    static constexpr size_t kSnapshotSize = 97;

    bool active = false;
    u64 rom_size = 0;                // size of the physical image in bytes
    u32 command = 0;                 // command register
    u32 source = 0;                  // physical ROM offset of the block to map (26 bits)
    u32 destination = 0;             // aperture offset of the first page to remap (23 bits)
    u32 size = 0x1000;               // block size in bytes (the written value times 512)
    u32 maps = 0;                    // remaps carried out by command writes
    u32 highest_physical_end = 0;    // largest source + size any remap reached (saturating)
    u32 pages[kPageCount] = {};      // physical offset shown by each aperture page

    // Records the image size and activates the mapper for an image above
    // 32 MiB whose game code (byte 0xAC) starts with 'M'; loads the boot
    // mapping, or the cleared state when inactive.
    void configure(const u8* rom, u64 length);

    // Reloads the boot mapping (active) or the cleared state (inactive).
    void reset();

    // Physical offset of the cartridge offset `offset` (address & 0x1FFFFFF)
    // for an access of `width` bytes; false when it does not fit in the image.
    // Only the first byte is translated: an access running over a page end
    // continues contiguously in the physical image.
    bool translate(u64 offset, u64 width, u64* out) const {
        if (out == nullptr || width == 0) return false;
        if (active && offset < kApertureSize) offset = pages[offset >> 9] + (offset & (kPageSize - 1));
        if (offset > rom_size || rom_size - offset < width) return false;
        *out = offset;
        return true;
    }

    // The address lies on the mapper's registers (in any cartridge window).
    static constexpr bool is_register_address(u32 address) { return (address & 0x1FFFF00) == 0x800100; }

    // Register writes from the bus; ignored unless active and on a register.
    void write16(u32 address, u16 value);
    void write32(u32 address, u32 value);

    // The 32-bit write to register offset 0, 4, 8 or 12, without the checks
    // of write32.
    void write_register(u32 register_offset, u32 value);

    // Copies `size` bytes of pages from `source` to `destination` in the
    // aperture; false, changing nothing, when the registers are not a whole
    // number of pages inside the aperture. Does not count the remap.
    bool remap();

    // The mapper's 97 bytes of the bus snapshot.
    void serialize(korvane::debug::SnapshotWriter& writer) const;
    // Reads them back; the stored state is taken only when it was active for
    // an image of exactly the configured size, else the mapper is cleared.
    void deserialize(korvane::debug::SnapshotReader& reader);

private:
    void clear();
    void load_boot_mapping();
    void write_command(u32 value);
};

}  // namespace gba
