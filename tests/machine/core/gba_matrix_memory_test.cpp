/*
 * Drives GbaMatrixMemory through its public registers and fields, checking how 16 pages of 0x200
 * bytes map the first 0x2000 bytes of a large ROM image onto other physical offsets. Most tests
 * start from a mapper configured with a fake header, write source, destination and size, and then
 * write the command that applies them. The results are read back from the page table, the counters
 * and translate. The remaining tests cover activation, image bounds, register decoding and the
 * snapshot round trip.
 */
#include "machine/core/gba_matrix_memory.h"

#include <gtest/gtest.h>

#include <vector>

#include "machine/core/snapshot.h"

namespace {

using gba::GbaMatrixMemory;

constexpr u64 k32MiB = 0x2000000;
constexpr u32 kCommand = 0x08800100;
constexpr u32 kSource = 0x08800104;
constexpr u32 kDestination = 0x08800108;
constexpr u32 kSize = 0x0880010C;

// Only the header matters to the mapper; the length is passed separately.
std::vector<u8> header_with_code(char first_letter) {
    // Zero-filled apart from the first two characters of the game code, which a GBA header holds
    // at 0xAC. Only the first letter varies between tests.
    std::vector<u8> header(0x100, 0);
    header[0xAC] = static_cast<u8>(first_letter);
    header[0xAD] = 'X';
    return header;
}

// The default length is 48 MiB, so sources above 32 MiB still lie inside the image. The mapper is
// returned by value, and each test changes its own copy.
GbaMatrixMemory active_mapper(u64 length = k32MiB + 0x1000000) {
    GbaMatrixMemory m;
    const std::vector<u8> header = header_with_code('M');
    m.configure(header.data(), length);
    EXPECT_TRUE(m.active);
    return m;
}

u64 translated(const GbaMatrixMemory& m, u64 offset, u64 width) {
    // Starts as all ones, so a translation that fails without writing a result cannot pass for one
    // of the small offsets expected here.
    u64 out = ~0ull;
    EXPECT_TRUE(m.translate(offset, width, &out)) << std::hex << offset;
    return out;
}

TEST(GbaMatrixMemory, ActivatesOnlyAbove32MiBWithGameCodeM) {
    struct Case {
        char letter;
        u64 length;
        bool active;
    };
    // The limit is exclusive: exactly 32 MiB stays inactive and one byte more activates. The
    // letter is case-sensitive, so 'm' fails even at 64 MiB.
    for (const Case& c : {Case{'M', k32MiB, false}, Case{'M', k32MiB + 1, true}, Case{'B', k32MiB + 1, false},
                          Case{'m', 2 * k32MiB, false}}) {
        GbaMatrixMemory m;
        const std::vector<u8> header = header_with_code(c.letter);
        m.configure(header.data(), c.length);
        EXPECT_EQ(m.active, c.active) << c.letter << " " << c.length;
        // The length is recorded even when the mapper stays inactive, because translate still
        // needs it for its bounds check.
        EXPECT_EQ(m.rom_size, c.length);
    }
    // A null header is accepted and leaves the mapper inactive whatever the length.
    GbaMatrixMemory m;
    m.configure(nullptr, 2 * k32MiB);
    EXPECT_FALSE(m.active);
}

TEST(GbaMatrixMemory, BootMappingAndInactiveState) {
    GbaMatrixMemory m = active_mapper();
    EXPECT_EQ(m.source, 0x200u);
    EXPECT_EQ(m.destination, 0x1000u);
    EXPECT_EQ(m.size, 0x1000u);
    EXPECT_EQ(m.highest_physical_end, 0x1200u);
    // The boot mapping shows physical 0x200 to 0x11FF at 0x1000 to 0x1FFF. The last byte, 0x1FFF,
    // is 0xFFF into the range and so gives 0x200 + 0xFFF = 0x11FF.
    EXPECT_EQ(translated(m, 0x1000, 2), 0x200u);
    // Below the mapped range the pages are an identity mapping, and from 0x2000 on the offset
    // passes through unchanged.
    EXPECT_EQ(translated(m, 0x0FFE, 2), 0x0FFEu);
    EXPECT_EQ(translated(m, 0x1FFF, 1), 0x11FFu);
    EXPECT_EQ(translated(m, 0x2000, 4), 0x2000u);

    m.write32(kCommand, 0);  // stays a register write; the mapper keeps its pages
    m.active = false;
    // Resetting while inactive clears the pages and source but still puts size back to 0x1000,
    // unlike a reset that installs the boot mapping.
    m.reset();
    for (u32 page : m.pages) EXPECT_EQ(page, 0u);
    EXPECT_EQ(m.size, 0x1000u);
    EXPECT_EQ(m.source, 0u);
    EXPECT_EQ(m.highest_physical_end, 0u);
}

TEST(GbaMatrixMemory, TranslateChecksTheImageBounds) {
    GbaMatrixMemory m;
    m.configure(nullptr, 0x100000);
    // The last two bytes of the 1 MiB image are readable, while the same width one byte later
    // would end at 0x100001 and is refused.
    EXPECT_EQ(translated(m, 0xFFFFE, 2), 0xFFFFEu);
    u64 out = 0;
    EXPECT_FALSE(m.translate(0xFFFFF, 2, &out));
    EXPECT_FALSE(m.translate(0x100000, 1, &out));
    // Adding the width to this offset wraps to 0, so a check on the sum alone would accept it.
    EXPECT_FALSE(m.translate(~0ull, 1, &out));
    EXPECT_FALSE(m.translate(0, 0, &out));
    EXPECT_FALSE(m.translate(0, 1, nullptr));
}

TEST(GbaMatrixMemory, RegisterAddressesRepeatEvery64BytesInEachWindow) {
    // The block covers 0x100 to 0x1FF above 0x800000, and it also appears in the 0x0A and 0x0C
    // windows. Addresses just outside the block, or in the odd-numbered 0x09 window, are rejected
    // below.
    for (u32 address : {0x08800100u, 0x088001FCu, 0x0A800140u, 0x0C80010Eu})
        EXPECT_TRUE(GbaMatrixMemory::is_register_address(address)) << std::hex << address;
    for (u32 address : {0x088000FCu, 0x08800200u, 0x08000100u, 0x08810100u, 0x09800100u})
        EXPECT_FALSE(GbaMatrixMemory::is_register_address(address)) << std::hex << address;
}

TEST(GbaMatrixMemory, CommandWritesRemapAndCount) {
    GbaMatrixMemory m = active_mapper();
    m.write32(kSource, 0x01234400);
    m.write32(kDestination, 0x0400);
    m.write32(kSize, 2);
    // Command 0x21 is stored but does not remap: page 2 keeps its identity value, 2 * 0x200 =
    // 0x400.
    m.write32(kCommand, 0x21);
    EXPECT_EQ(m.command, 0x21u);
    EXPECT_EQ(m.maps, 0u);
    EXPECT_EQ(m.pages[2], 0x400u);

    // Destination 0x400 is page 2 and the size is two pages, so pages 2 and 3 change while page 4
    // stays at 0x800. The physical end is 0x01234400 + 0x400.
    m.write32(kCommand, 0x11);
    EXPECT_EQ(m.maps, 1u);
    EXPECT_EQ(m.pages[2], 0x01234400u);
    EXPECT_EQ(m.pages[3], 0x01234600u);
    EXPECT_EQ(m.pages[4], 0x800u);
    EXPECT_EQ(m.highest_physical_end, 0x01234800u);
    // Offset 0x602 lies 2 bytes into page 3, which now starts at 0x01234600.
    EXPECT_EQ(translated(m, 0x0602, 2), 0x01234602u);

    // A 16-bit command write of 1 keeps the upper half (0) and remaps again.
    m.write16(kCommand + 2, 0x0001);
    EXPECT_EQ(m.command, 1u);
    EXPECT_EQ(m.maps, 2u);
}

TEST(GbaMatrixMemory, RemapRejectsRangesOutsideTheAperture) {
    struct Case {
        u32 destination;
        u32 size_pages;
        bool accepted;
    };
    // A destination must be a multiple of 0x200, and the range must end by 0x2000: one page at
    // 0x1E00 just fits and two do not. The size has its own limit of 15 pages, so 16 pages from 0
    // are refused although they would end exactly at 0x2000.
    for (const Case& c : {Case{0x1E00, 1, true}, Case{0x1E00, 2, false}, Case{0x0000, 15, true}, Case{0x0000, 16, false},
                          Case{0x0100, 1, false}, Case{0x2000, 1, false}, Case{0x0000, 17, false}}) {
        GbaMatrixMemory m = active_mapper();
        const GbaMatrixMemory before = m;
        m.write32(kSource, 0x40000);
        m.write32(kDestination, c.destination);
        m.write32(kSize, c.size_pages);
        m.write32(kCommand, 1);
        EXPECT_EQ(m.maps, c.accepted ? 1u : 0u) << std::hex << c.destination << " " << c.size_pages;
        if (!c.accepted) {
            // A refused command must leave the whole page table alone, even though the three
            // register writes before it were taken.
            for (int i = 0; i < 16; ++i) EXPECT_EQ(m.pages[i], before.pages[i]);
        }
    }
    GbaMatrixMemory m = active_mapper();
    m.write32(kSource, 0x40000);
    m.write32(kDestination, 0x1E00);
    m.write32(kSize, 1);
    m.write32(kCommand, 1);
    EXPECT_EQ(m.pages[15], 0x40000u);
    // Page 14 still has its boot value, 0x200 + (14 - 8) * 0x200 = 0xE00.
    EXPECT_EQ(m.pages[14], 0xE00u);
}

TEST(GbaMatrixMemory, RegisterWritesKeepTheirWidths) {
    GbaMatrixMemory m = active_mapper();
    m.write32(kSource, 0xFFFFFE00);
    // Source keeps 26 bits and destination 23.
    EXPECT_EQ(m.source, 0x3FFFE00u);
    m.write32(kDestination, 0xFFFFFFFF);
    EXPECT_EQ(m.destination, 0x7FFFFFu);

    // A halfword write replaces the low 16 bits and keeps the rest, so 0x3FFFE00 becomes
    // 0x3FF1234.
    m.write16(kSource, 0x1234);
    EXPECT_EQ(m.source, 0x3FF1234u);
    m.write16(kDestination + 2, 0x0600);  // the upper half selects the same register
    EXPECT_EQ(m.destination, 0x7F0600u);

    m.write32(kSize, 3);
    // Size is written in pages and held in bytes. A zero of either width is ignored, so the
    // earlier 3 * 512 stays.
    m.write16(kSize, 0);
    EXPECT_EQ(m.size, 3u * 512);
    m.write32(kSize, 0);
    EXPECT_EQ(m.size, 3u * 512);
    m.write16(kSize, 4);
    EXPECT_EQ(m.size, 4u * 512);

    m.write32(0x08800110, 0xFFFF);  // 0x10 names no register
    EXPECT_EQ(m.command, 0u);
}

TEST(GbaMatrixMemory, InactiveMapperIgnoresRegisterWrites) {
    GbaMatrixMemory m;
    m.configure(nullptr, 0x100000);
    m.write32(kSource, 0x1000);
    m.write16(kCommand, 1);
    EXPECT_EQ(m.source, 0u);
    EXPECT_EQ(m.command, 0u);
    EXPECT_EQ(m.maps, 0u);
}

TEST(GbaMatrixMemory, HighestPhysicalEndSaturates) {
    GbaMatrixMemory m = active_mapper();
    // The end would be 0xFFFFFE00 + 0x400, which does not fit in 32 bits, so it is clamped instead
    // of wrapping to a small value.
    m.source = 0xFFFFFE00;  // wider than the register allows, set directly
    m.destination = 0;
    m.size = 0x400;
    EXPECT_TRUE(m.remap());
    EXPECT_EQ(m.highest_physical_end, 0xFFFFFFFFu);
    EXPECT_EQ(m.pages[1], 0u);  // 32-bit wrap of the page address
    // Calling remap directly does not count; maps goes up only when a command write triggers the
    // remap.
    EXPECT_EQ(m.maps, 0u);
}

TEST(GbaMatrixMemory, SnapshotRestoresOnlyForTheSameImageSize) {
    GbaMatrixMemory saved = active_mapper();
    saved.write32(kSource, 0x80000);
    saved.write32(kDestination, 0x0200);
    saved.write32(kSize, 1);
    saved.write32(kCommand, 1);
    korvane::debug::SnapshotWriter w;
    saved.serialize(w);
    ASSERT_EQ(w.buffer.size(), GbaMatrixMemory::kSnapshotSize);

    GbaMatrixMemory same = active_mapper();
    korvane::debug::SnapshotReader r(w.buffer.data(), w.buffer.data() + w.buffer.size());
    same.deserialize(r);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.remaining(), 0u);
    EXPECT_TRUE(same.active);
    // The remap counter and the page table travel with the snapshot, and serializing again must
    // give the same bytes.
    EXPECT_EQ(same.maps, 1u);
    EXPECT_EQ(translated(same, 0x200, 4), 0x80000u);
    korvane::debug::SnapshotWriter again;
    same.serialize(again);
    EXPECT_EQ(again.buffer, w.buffer);

    // The saved image was 48 MiB and this one is 64 MiB. The restore switches the mapper off and
    // leaves the inactive reset state, but keeps its own rom_size rather than the saved one.
    GbaMatrixMemory other = active_mapper(k32MiB * 2);
    korvane::debug::SnapshotReader r2(w.buffer.data(), w.buffer.data() + w.buffer.size());
    other.deserialize(r2);
    EXPECT_FALSE(other.active);
    EXPECT_EQ(other.rom_size, k32MiB * 2);
    EXPECT_EQ(other.maps, 0u);
    EXPECT_EQ(other.size, 0x1000u);
    EXPECT_EQ(other.pages[1], 0u);
}

}  // namespace
