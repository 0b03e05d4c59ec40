/*
 * Checks how a 32-bit guest address is turned into a region and an offset inside that region. One
 * table drives classify and feeds its result to resolve_offset, covering region edges, mirrors and
 * unmapped gaps. Further tests pass resolve_offset a region that does not match the address, and
 * pin the printed region names. The tests share no state, so they can run in any order.
 */
#include "machine/core/gba_memory.h"

#include <gtest/gtest.h>

namespace {

using gba::Region;

struct MapCase {
    u32 address;
    Region region;
    u64 offset;
};

TEST(GuestMemoryMap, ClassifiesAndFoldsMirrors) {
    // EWRAM repeats every 0x40000 bytes, so 0x02FFFFFF lands on 0x3FFFF. ROM offsets keep 25 bits,
    // which makes the windows at 0x08, 0x0A and 0x0C each start again at offset 0.
    const MapCase cases[] = {
        {0x00000000, Region::BIOS, 0},
        {0x00003FFF, Region::BIOS, 0x3FFF},
        {0x00004000, Region::OPENBUS, 0},
        {0x01000000, Region::OPENBUS, 0},
        {0x02000000, Region::EWRAM, 0},
        {0x02FFFFFF, Region::EWRAM, 0x3FFFF},
        {0x02040000, Region::EWRAM, 0},
        {0x03FFFFFC, Region::IWRAM, 0x7FFC},
        {0x03008001, Region::IWRAM, 1},
        {0x04000000, Region::IO, 0},
        {0x04000800, Region::IO, 0x800},
        {0x04FF0800, Region::IO, 0xFF0800},
        {0x05000400, Region::PAL, 0},
        {0x050003FF, Region::PAL, 0x3FF},
        {0x070003FF, Region::OAM, 0x3FF},
        {0x07000400, Region::OAM, 0},
        {0x06017FFF, Region::VRAM, 0x17FFF},
        {0x06018000, Region::VRAM, 0x10000},  // the last 32 KiB repeat the 32 KiB before them
        {0x0601FFFF, Region::VRAM, 0x17FFF},
        {0x06020000, Region::VRAM, 0},
        {0x08000000, Region::ROM, 0},
        {0x0A000000, Region::ROM, 0},
        {0x0C000000, Region::ROM, 0},
        {0x09FFFFFF, Region::ROM, 0x1FFFFFF},
        {0x0DFFFFFF, Region::ROM, 0x1FFFFFF},
        {0x0E000000, Region::SAVE, 0},
        {0x0FFFFFFF, Region::SAVE, 0x1FFFFFF},
        {0x10000000, Region::OPENBUS, 0},
        {0xFFFFFFFF, Region::OPENBUS, 0},
    };
    for (const MapCase& c : cases) {
        const Region region = gba::classify(c.address);
        EXPECT_EQ(region, c.region) << std::hex << c.address;
        EXPECT_EQ(gba::resolve_offset(c.address, region), c.offset) << std::hex << c.address;
    }
}

TEST(GuestMemoryMap, OffsetFollowsTheRegionArgumentAlone) {
    // The offset is computed for the region passed in, not re-derived.
    EXPECT_EQ(gba::resolve_offset(0x02001234, Region::IWRAM), 0x1234u);
    EXPECT_EQ(gba::resolve_offset(0x00001000, Region::IO), 0xFC001000u);  // 32-bit wrap, zero-extended
    // Regions without an offset rule give 0, and so do values outside the enum.
    EXPECT_EQ(gba::resolve_offset(0x08000010, Region::UNKNOWN), 0u);
    EXPECT_EQ(gba::resolve_offset(0x08000010, static_cast<Region>(42)), 0u);
}

TEST(GuestMemoryMap, RegionNames) {
    const char* const names[] = {"BIOS", "EWRAM", "IWRAM", "IO", "PAL", "VRAM",
                                 "OAM",  "ROM",   "SAVE",  "OPENBUS", "UNKNOWN"};
    // The list is indexed by enumerator value, so reordering Region or inserting into it means
    // changing the list too.
    for (u8 i = 0; i <= 10; ++i) EXPECT_STREQ(gba::region_name(static_cast<Region>(i)), names[i]);
    EXPECT_STREQ(gba::region_name(static_cast<Region>(11)), "??");
    EXPECT_STREQ(gba::region_name(static_cast<Region>(255)), "??");
}

}  // namespace
