/*
 * Checks how GbaBus turns writes to the memory-control register and WAITCNT into a wait table, and
 * how that table is read by the timing queries. It then checks who owns a shared table when buses
 * bind, take over, unbind or are destroyed. The last tests cover direct access to memory: pointers
 * handed out for code in RAM and paged ROM, and the bulk RAM copy, each with the ranges it must
 * refuse. Most tests use the fixture's bus, while those that need several buses or a fresh one
 * create their own.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "machine/core/gba_bus.h"
#include "tests/machine/core/bus_test_fixture.h"

namespace {

using kvtest::BusTest;

// Compares only the first kWaitTimingBytes bytes, so anything stored after them in the table does
// not affect the result.
bool same_table(const RuntimeWaitTable& a, const RuntimeWaitTable& b) {
    return std::memcmp(&a, &b, gba::kWaitTimingBytes) == 0;
}

RuntimeWaitTable default_table() {
    RuntimeWaitTable t;
    gba::waits_reset(t);
    return t;
}

TEST_F(BusTest, MemoryControlByteAndHalfwordWrites) {
    // Address 0x803 is the top byte of the register. The low four bits of that byte set the EWRAM
    // waits as 15 minus the field: 0xE gives 1 for a halfword, and a word takes two accesses, 2 *
    // 1 + 1 = 3.
    bus->write8(0x04000803, 0x0E);
    EXPECT_EQ(bus->memctl, 0x0E000020u);
    EXPECT_EQ(bus->own_waits.n16[2], 1u);
    EXPECT_EQ(bus->own_waits.n32[2], 3u);

    // The low byte carries no EWRAM wait field, so the timing stays as it was.
    bus->write8(0x04000800, 0x11);
    EXPECT_EQ(bus->memctl, 0x0E000011u);
    EXPECT_EQ(bus->own_waits.n16[2], 1u);

    // Field 15 is stored but the timing keeps what it had.
    bus->write16(0x04000802, 0x0F00);
    EXPECT_EQ(bus->read32(0x04000800), 0x0F000011u);
    EXPECT_EQ(bus->own_waits.n16[2], 1u);

    bus->write32(0x04120800, 0x0D000020);  // a 64 KiB mirror
    EXPECT_EQ(bus->memctl, 0x0D000020u);
    EXPECT_EQ(bus->own_waits.n16[2], 2u);
    // The memory-control register never reaches the I/O register file.
    EXPECT_EQ(bus->io.io_unhandled, 0u);
}

TEST_F(BusTest, MemoryControlOperationsByLane) {
    // Read: shifted to the lane, cut to the width.
    EXPECT_EQ(bus->memctl_read(0x04000801, 1), 0x00u);
    // The register holds 0x0D000020 here. Lane 3 shifts it right by 24 bits, which leaves 0x0D.
    EXPECT_EQ(bus->memctl_read(0x04000803, 1), 0x0Du);
    EXPECT_EQ(bus->memctl_read(0x04000801, 2), 0x0000u);
    EXPECT_EQ(bus->memctl_read(0x04000802, 2), 0x0D00u);
    // An unaligned word read shifts in zeros at the top and does not rotate the low byte round.
    EXPECT_EQ(bus->memctl_read(0x04000801, 4), 0x000D0000u);

    // Write: lanes pushed past bit 31 are lost.
    bus->memctl_write(0x04000801, 0xAABBCCDD, 4);
    // The value moves up 8 bits, which drops 0xAA and keeps the old low byte 0x20. The wait field
    // is then 0xB.
    EXPECT_EQ(bus->memctl, 0xBBCCDD20u);
    EXPECT_EQ(bus->own_waits.n16[2], 15u - 0xB);
    // Only the low byte 0x0E fits in lane 3; 0xEE would land past bit 31.
    bus->memctl_write(0x04000803, 0x0000EE0E, 2);
    EXPECT_EQ(bus->memctl, 0x0ECCDD20u);
    EXPECT_EQ(bus->own_waits.n16[2], 1u);
    bus->memctl_write(0x04000802, 0x0D, 1);  // leaves the top byte alone
    EXPECT_EQ(bus->memctl, 0x0E0DDD20u);
    EXPECT_EQ(bus->own_waits.n16[2], 1u);
}

TEST_F(BusTest, WaitcntWritesMaskAndApply) {
    // Bits 13 and 15 are not kept, so 0xC317 is stored as 0x4317. Its fields give 3 and 1 waits
    // for the first ROM window, 8 for SRAM, and prefetch on.
    bus->write16(0x04000204, 0xC317);
    EXPECT_EQ(bus->io.reg16(0x204), 0x4317u);
    EXPECT_EQ(bus->read16(0x04000204), 0x4317u);
    EXPECT_EQ(bus->own_waits.n16[0x8], 3u);
    EXPECT_EQ(bus->own_waits.s16[0x8], 1u);
    EXPECT_EQ(bus->own_waits.n16[0xE], 8u);
    EXPECT_EQ(bus->own_waits.prefetch_enabled, 1u);

    // Prefetch is bit 14, in the upper byte, so clearing that byte alone turns it off. Once the
    // lower byte is cleared as well, the timing is back at its defaults.
    bus->write8(0x04000205, 0x00);
    EXPECT_EQ(bus->own_waits.prefetch_enabled, 0u);
    bus->write8(0x04000204, 0x00);
    EXPECT_TRUE(same_table(bus->own_waits, default_table()));
    // WAITCNT takes only the low halfword of the word, 0xE000, which is masked to 0x4000.
    bus->write32(0x04000204, 0xFFFF0000 | 0xA000 | 0x4000);
    EXPECT_EQ(bus->io.reg16(0x204), 0x4000u);
    EXPECT_EQ(bus->own_waits.prefetch_enabled, 1u);
}

TEST_F(BusTest, WaitcntFollowUpFiresOnlyWhenItsBytesAreTouched) {
    struct Case {
        u32 offset;
        u8 width;
        bool fires;
    };
    // The follow-up runs when the written bytes include 0x204 or 0x205. A word at 0x201 reaches
    // 0x204 and fires, while one at 0x200 ends at 0x203 and does not.
    const Case cases[] = {
        {0x204, 1, true},  {0x205, 1, true},  {0x203, 1, false}, {0x206, 1, false},
        {0x203, 2, true},  {0x204, 2, true},  {0x205, 2, true},  {0x202, 2, false}, {0x206, 2, false},
        {0x201, 4, true},  {0x204, 4, true},  {0x205, 4, true},  {0x200, 4, false}, {0x206, 4, false},
        {0x10204, 2, false},  // the full offset is compared
    };
    for (const Case& c : cases) {
        auto fresh = std::make_unique<gba::GbaBus>();
        // Storing straight into the register file skips the follow-up, so the unmasked bits remain
        // visible until note_io_write removes them. SRAM waits go from the default 4 to 8 at the
        // same moment.
        fresh->io.store16(0x204, 0xE003);  // SRAM 8 waits, prefetch, and the two missing bits
        fresh->note_io_write(c.offset, c.width);
        EXPECT_EQ(fresh->io.reg16(0x204), c.fires ? 0x4003u : 0xE003u) << std::hex << c.offset << " " << int(c.width);
        EXPECT_EQ(fresh->own_waits.n16[0xE], c.fires ? 8u : 4u) << std::hex << c.offset << " " << int(c.width);
    }

    // Through the bus: a word write to IE/IF leaves WAITCNT alone, one at 0x204 does not.
    bus->io.store16(0x204, 0x8003);
    bus->write32(0x04000200, 0);
    EXPECT_EQ(bus->io.reg16(0x204), 0x8003u);
    bus->write32(0x04000204, 0x8003);
    EXPECT_EQ(bus->io.reg16(0x204), 0x0003u);
    EXPECT_EQ(bus->own_waits.n16[0xE], 8u);
}

TEST_F(BusTest, TimingQueriesReadTheCurrentTable) {
    const armv4t::Bus& cpu_view = *bus;
    // A word from ROM is two halfword accesses, each one cycle plus its waits: (1 + 4) + (1 + 2) =
    // 8. With 3 and 1 waits it becomes (1 + 3) + (1 + 1) = 6.
    EXPECT_EQ(cpu_view.access_cycles(0x08000000, 4, false), 8u);
    // code_wait returns the waits alone, without the base cycle that access_cycles includes.
    EXPECT_EQ(cpu_view.code_wait(0x08000100, true, true), 2u);
    bus->write16(0x04000204, 0x4014);  // WS0 3/1, prefetch on
    EXPECT_EQ(cpu_view.access_cycles(0x08000000, 4, false), 6u);
    EXPECT_EQ(cpu_view.access_cycles(0x02000000, 2, true), 3u);
    EXPECT_EQ(cpu_view.code_wait(0x08000100, false, true), 3u);

    armv4t::Bus& cpu = *bus;
    EXPECT_EQ(cpu.prefetch_stall(1, 0x08000100, false), 0);  // one cycle, covered by one halfword
    EXPECT_EQ(bus->own_waits.prefetch_head, 0x08000108u);

    RuntimeWaitTable shared = default_table();
    bus->bind_wait_table(&shared);
    bus->write8(0x04000803, 0x0E);
    // The reference taken before the binding now answers from the shared table: one cycle plus one
    // wait.
    EXPECT_EQ(cpu_view.access_cycles(0x02000000, 2, false), 2u);
    EXPECT_EQ(shared.n16[2], 1u);
    // The fixture's bus outlives this local table, so it must be unbound before the test returns.
    bus->bind_wait_table(nullptr);
}

// Ownership is shared by all buses, so this test makes its own buses and expects no owner left
// over from an earlier test.
TEST(WaitTableBinding, TimingMovesWithTheBus) {
    auto a = std::make_unique<gba::GbaBus>();
    auto b = std::make_unique<gba::GbaBus>();
    RuntimeWaitTable shared = default_table();
    EXPECT_EQ(gba::GbaBus::wait_table_owner(), nullptr);

    a->write16(0x04000204, 0x4317);
    a->bind_wait_table(&shared);
    EXPECT_EQ(gba::GbaBus::wait_table_owner(), a.get());
    EXPECT_EQ(a->waits, &shared);
    EXPECT_EQ(shared.n16[0x8], 3u) << "binding copies the bus's timing into the shared table";

    a->write8(0x04000803, 0x0E);
    a->prefetch_stall(1, 0x08000000, true);
    EXPECT_EQ(shared.n16[2], 1u);
    EXPECT_EQ(a->own_waits.n16[2], 2u) << "a bound bus writes only the shared table";
    // Copied now because the shared table is about to receive B's timing, and A's private table
    // must be compared with this state afterwards.
    const RuntimeWaitTable a_timing = shared;

    // Taking over has to save the shared table into A before B's timing overwrites it. In the
    // other order A would end up with B's values.
    b->bind_wait_table(&shared);
    EXPECT_EQ(gba::GbaBus::wait_table_owner(), b.get());
    EXPECT_EQ(a->waits, &a->own_waits);
    EXPECT_TRUE(same_table(a->own_waits, a_timing)) << "A keeps the timing it had";
    EXPECT_TRUE(same_table(shared, default_table())) << "the shared table now holds B's timing";

    b->write16(0x04000204, 0x0003);
    b->bind_wait_table(nullptr);
    EXPECT_EQ(gba::GbaBus::wait_table_owner(), nullptr);
    EXPECT_EQ(b->waits, &b->own_waits);
    EXPECT_EQ(b->own_waits.n16[0xE], 8u) << "unbinding copies the shared table back";
    EXPECT_EQ(shared.n16[0xE], 8u) << "and leaves the shared table as it was";

    // Binding twice to the same table changes nothing; a destroyed owner
    // leaves no owner behind and the table as it was.
    a->bind_wait_table(&shared);
    a->bind_wait_table(&shared);
    EXPECT_TRUE(same_table(shared, a_timing));
    // Destroying the owner must clear the owner pointer, or the next bind would copy timing back
    // into a dead bus.
    a.reset();
    EXPECT_EQ(gba::GbaBus::wait_table_owner(), nullptr);
    EXPECT_TRUE(same_table(shared, a_timing));

    // Unbinding a bus that is not the owner leaves the owner alone.
    b->bind_wait_table(&shared);
    auto c = std::make_unique<gba::GbaBus>();
    c->bind_wait_table(nullptr);
    EXPECT_EQ(gba::GbaBus::wait_table_owner(), b.get());
    b.reset();
    EXPECT_EQ(gba::GbaBus::wait_table_owner(), nullptr);
}

TEST_F(BusTest, RefreshWaitstatesAfterRestore) {
    // A restore rewrites the registers and the table behind the bus's back.
    bus->io.store16(0x204, 0x4317);
    // Set to 1 although memory control still holds 0xD, which would give 2. The refresh has to
    // trust the table here.
    bus->own_waits.n16[2] = 1;
    bus->own_waits.s32[2] = 99;
    bus->refresh_waitstates();
    EXPECT_EQ(bus->own_waits.n16[0x8], 3u);
    EXPECT_EQ(bus->own_waits.prefetch_enabled, 1u);
    // The planted 99 is replaced by 2 * 1 + 1 = 3.
    EXPECT_EQ(bus->own_waits.s32[2], 3u) << "the EWRAM row is rebuilt from its non-sequential entry";
    EXPECT_EQ(bus->memctl, 0x0D000020u) << "memory control is not consulted";

    bus->own_waits.n16[2] = 0;
    // The 7 is a marker that a rebuild of the row would overwrite.
    bus->own_waits.s16[2] = 7;
    bus->refresh_waitstates();
    EXPECT_EQ(bus->own_waits.s16[2], 7u) << "an EWRAM entry of 0 is left unchanged";
}

TEST_F(BusTest, CodeViewOfRam) {
    // Multiplying by 13 makes neighbouring bytes differ, so a view that is off by one byte fails
    // the comparison.
    for (u32 i = 0; i < gba::GbaBus::kIwramSize; ++i) bus->iwram[i] = static_cast<u8>(i * 13);
    EXPECT_EQ(bus->native_code_view(0x03007FF0, 16), bus->iwram + 0x7FF0);
    EXPECT_EQ(bus->native_code_view(0x03FF7FF0, 16), bus->iwram + 0x7FF0) << "mirrors point at the array";
    EXPECT_EQ(bus->native_code_view(0x02000100, 0x1000), bus->ewram + 0x100);

    // Eight bytes remain before the end of IWRAM, so the view must join them with the first eight
    // of the array. That needs a copy, hence a pointer outside the array. Each copy is compared
    // before another view is requested, so the test does not rely on how long one stays valid.
    const u8* wrapped = bus->native_code_view(0x03007FF8, 16);
    ASSERT_NE(wrapped, nullptr);
    EXPECT_NE(wrapped, bus->iwram + 0x7FF8);
    EXPECT_EQ(std::memcmp(wrapped, bus->iwram + 0x7FF8, 8), 0);
    EXPECT_EQ(std::memcmp(wrapped + 8, bus->iwram, 8), 0);
    const u8* wrapped64 = bus->native_code_view(0x03007FF8, 64);
    ASSERT_NE(wrapped64, nullptr);
    EXPECT_EQ(std::memcmp(wrapped64 + 8, bus->iwram, 56), 0);

    // A wrapped view is limited to 64 bytes; one more is refused rather than cut short.
    EXPECT_EQ(bus->native_code_view(0x03007FF8, 65), nullptr);
    EXPECT_EQ(bus->native_code_view(0x02FFFFF0, 32), nullptr) << "runs past the 16 MiB area";
    // The end of this range wraps past 32 bits.
    EXPECT_EQ(bus->native_code_view(0xFFFFFFF0, 32), nullptr);
    EXPECT_EQ(bus->native_code_view(0x03000000, 0), nullptr);
    EXPECT_EQ(bus->native_code_view(0x00000000, 4), nullptr) << "no view of the BIOS";
    EXPECT_EQ(bus->native_code_view(0x06000000, 4), nullptr);
}

TEST_F(BusTest, CodeViewOfThePagedRom) {
    attach_rom(0x2000000 + 0x10000);  // just over 32 MiB
    // The letter must be in the header before configure reads it, or the mapper stays inactive.
    rom[0xAC] = 'M';
    bus->matrix.configure(rom.data(), rom.size());
    ASSERT_TRUE(bus->matrix.active);
    // Replaces the boot mapping with a plain identity, so page 3 is the only break in the
    // sequence.
    for (u32 page = 0; page < 16; ++page) bus->matrix.pages[page] = page * 0x200;
    bus->matrix.pages[3] = 0x8000;  // page 3 shows another block

    EXPECT_EQ(bus->native_code_view(0x08000010, 16), rom.data() + 0x10);
    // Offset 0x610 is 0x10 into page 3, and the 0x0A window shows the same pages as 0x08.
    EXPECT_EQ(bus->native_code_view(0x0A000610, 16), rom.data() + 0x8010) << "inside a remapped page";
    // The range covers parts of pages 0 and 1. They are adjacent in the image, so a direct pointer
    // works without a copy.
    EXPECT_EQ(bus->native_code_view(0x08000100, 0x200), rom.data() + 0x100) << "contiguous pages";
    EXPECT_EQ(bus->native_code_view(0x08000100, 0x201), nullptr) << "over a page and not in one";

    // Across a page seam into the remapped page: copied, up to 64 bytes.
    const u8* seam = bus->native_code_view(0x080005F0, 32);
    ASSERT_NE(seam, nullptr);
    EXPECT_EQ(std::memcmp(seam, rom.data() + 0x5F0, 16), 0);
    EXPECT_EQ(std::memcmp(seam + 16, rom.data() + 0x8000, 16), 0);
    EXPECT_EQ(bus->native_code_view(0x080005F0, 65), nullptr);

    EXPECT_EQ(bus->native_code_view(0x08002000, 16), nullptr) << "outside the aperture";
    bus->matrix.active = false;
    EXPECT_EQ(bus->native_code_view(0x08000010, 16), nullptr) << "no view while the mapper is inactive";
}

TEST_F(BusTest, RamCopy) {
    for (u32 i = 0; i < 16; ++i) bus->ewram[0x100 + i] = static_cast<u8>(i + 1);
    EXPECT_TRUE(bus->dma_copy_ram(0x02000100, 0x03000200, 16));
    EXPECT_EQ(std::memcmp(bus->iwram + 0x200, bus->ewram + 0x100, 16), 0);
    // EWRAM repeats every 256 KiB, so 0x02040300 lands at 0x300.
    EXPECT_TRUE(bus->dma_copy_ram(0x03000200, 0x02040300, 16)) << "mirrors fold";
    EXPECT_EQ(std::memcmp(bus->ewram + 0x300, bus->ewram + 0x100, 16), 0);

    // Taken after the successful copies. Every refused copy below targets IWRAM, so one comparison
    // at the end shows that none of them wrote anything, not even part of a range.
    const std::vector<u8> before(bus->iwram, bus->iwram + gba::GbaBus::kIwramSize);
    EXPECT_FALSE(bus->dma_copy_ram(0x03000200, 0x03000208, 16)) << "overlap";
    // 0x03008200 folds to offset 0x200, so overlap has to be tested on folded offsets and not on
    // the raw addresses.
    EXPECT_FALSE(bus->dma_copy_ram(0x03008200, 0x03000208, 16)) << "overlap through a mirror";
    EXPECT_FALSE(bus->dma_copy_ram(0x02000100, 0x03007FF8, 16)) << "runs past the end of IWRAM";
    EXPECT_FALSE(bus->dma_copy_ram(0x0203FFF8, 0x03000000, 16)) << "runs past the end of EWRAM";
    EXPECT_FALSE(bus->dma_copy_ram(0x06000000, 0x03000000, 16)) << "not RAM";
    EXPECT_FALSE(bus->dma_copy_ram(0x02000100, 0x03000000, 0));

    // The observer does nothing itself; its presence alone must make the bulk copy refuse, since
    // that path would bypass on_bus_write.
    class Watch : public gba::BusWriteObserver {
        bool on_bus_write(u8, u32, u32, u8, u32, u32) override { return false; }
    } watch;
    bus->observer = &watch;
    EXPECT_FALSE(bus->dma_copy_ram(0x02000100, 0x03000000, 16)) << "an observer must see every write";
    // Detached here because watch is a local and the fixture's bus lives on after it.
    bus->observer = nullptr;
    EXPECT_EQ(std::memcmp(before.data(), bus->iwram, before.size()), 0);
}

}  // namespace
