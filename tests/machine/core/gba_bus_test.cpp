#include "machine/core/gba_bus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/platform/env.h"
#include "tests/machine/core/bus_test_fixture.h"
#include "tests/support/test_support.h"

namespace {

using kvtest::BusTest;

TEST_F(BusTest, PowerOnState) {
    EXPECT_EQ(bus->read32(0x04000800), 0x0D000020u);
    EXPECT_EQ(bus->read16(0x04010802), 0x0D00u);
    EXPECT_EQ(bus->read8(0x04FF0803), 0x0Du);
    EXPECT_EQ(bus->read8(0x04FF0800), 0x20u);
    EXPECT_EQ(bus->waits, &bus->own_waits);
    EXPECT_EQ(bus->io.audio, &bus->audio);
    EXPECT_EQ(bus->own_waits.n16[0x8], 4u);
    EXPECT_EQ(bus->read32(0x02000000) | bus->read32(0x03007FFC) | bus->read32(0x06017FFC), 0u);
    // KEYINPUT reaches the register file through the bus.
    EXPECT_EQ(bus->read16(0x04000130), 0x03FFu);
    EXPECT_EQ(bus->unmapped_accesses, 0u);
}

TEST_F(BusTest, ReadableBiosAndLatch) {
    attach_bios();
    const u8* image = bios->image;
    const u32 word = image[0x10] | image[0x11] << 8 | image[0x12] << 16 | u32(image[0x13]) << 24;
    EXPECT_EQ(bus->read8(0x00000011), image[0x11]);
    EXPECT_EQ(bus->read16(0x00000012), word >> 16);
    EXPECT_EQ(bus->last_bios_word, 0u) << "only word reads are remembered";
    EXPECT_EQ(bus->read32(0x00000010), word);
    EXPECT_EQ(bus->last_bios_word, word);

    bus->bios_readable = false;
    bus->bios_latch = 0x12345678;
    EXPECT_EQ(bus->read8(0x00000001), 0x56u);
    EXPECT_EQ(bus->read8(0x00003FFF), 0x12u);
    EXPECT_EQ(bus->read16(0x00000002), 0x1234u);
    EXPECT_EQ(bus->read16(0x00000000), 0x5678u);
    EXPECT_EQ(bus->read32(0x00000000), 0x12345678u);
    EXPECT_EQ(bus->last_bios_word, word);

    // Writes to the BIOS are dropped without a report.
    bus->bios_readable = true;
    bus->write8(0x00000000, 0xAA);
    bus->write32(0x00000010, 0);
    EXPECT_EQ(bus->read32(0x00000010), word);
    EXPECT_EQ(bus->unmapped_accesses, 0u);
}

TEST_F(BusTest, BiosWithoutImage) {
    // Readable but no image: the latch answers.
    bus->bios_latch = 0xCAFEF00D;
    EXPECT_EQ(bus->read32(0x00000100), 0xCAFEF00Du);
    // An image object that was never loaded reads 0.
    gba::GbaBios empty;
    bus->bios = &empty;
    EXPECT_EQ(bus->read32(0x00000100), 0u);
}

TEST_F(BusTest, RamArraysAndMirrors) {
    bus->write32(0x02000010, 0x11223344);
    EXPECT_EQ(bus->read32(0x02040010), 0x11223344u);
    EXPECT_EQ(bus->read8(0x02FC0013), 0x11u);
    bus->write16(0x03FFFFFE, 0xBEEF);
    EXPECT_EQ(bus->iwram[0x7FFE], 0xEF);
    EXPECT_EQ(bus->iwram[0x7FFF], 0xBE);

    bus->write16(0x05000000, 0xFFFF);
    EXPECT_EQ(bus->read16(0x05000400), 0xFFFFu);
    bus->write16(0x07000000, 0x125C);
    EXPECT_EQ(bus->read8(0x07000C00), 0x5Cu);
    EXPECT_EQ(bus->unmapped_accesses, 0u);
}

// Palette RAM, VRAM and OAM sit on a 16-bit bus: a byte store fills both
// halves of its halfword where the palette or the background engine takes
// it (64 KiB of VRAM in the tile modes, 80 KiB in the bitmap modes), and
// sprite VRAM and OAM ignore it.
TEST_F(BusTest, ByteStoresToVideoMemory) {
    struct Case {
        const char* what;
        u16 dispcnt;
        u32 at;
        u16 halfword;  // at `at` & ~1 after 0x1234 there and a byte store of 0xAB
    };
    const Case cases[] = {
        {"palette", 0, 0x05000001, 0xABAB},
        {"palette mirror", 0, 0x050007FE, 0xABAB},
        {"background VRAM", 0, 0x06000001, 0xABAB},
        {"last background byte of mode 0", 0, 0x0600FFFF, 0xABAB},
        {"sprite VRAM in mode 0", 0, 0x06010000, 0x1234},
        {"sprite VRAM's mirror", 0, 0x06018001, 0x1234},
        {"background VRAM in mode 3", 3, 0x06013FFF, 0xABAB},
        {"sprite VRAM in mode 3", 3, 0x06014000, 0x1234},
        {"OAM", 0, 0x07000000, 0x1234},
        {"OAM mirror", 0, 0x07000401, 0x1234},
    };
    for (const Case& c : cases) {
        bus->io.write16(0x000, c.dispcnt);
        bus->write16(c.at & ~1u, 0x1234);
        bus->write8(c.at, 0xAB);
        EXPECT_EQ(bus->read16(c.at & ~1u), c.halfword) << c.what;
    }
}

TEST_F(BusTest, VramHoleAndMirrors) {
    bus->write16(0x06017FFE, 0xBEEF);
    EXPECT_EQ(bus->vram[0x17FFE], 0xEF);
    EXPECT_EQ(bus->vram[0x17FFF], 0xBE);
    EXPECT_EQ(bus->read16(0x06037FFE), 0xBEEFu) << "128 KiB mirror";

    bus->write16(0x06000000, 0x7700);

    // The last 32 KiB of each 128 KiB window repeat the 32 KiB before them,
    // for reads and writes of every width.
    struct Case {
        u32 write_at;
        u32 width;
        u32 value;
        u32 read_at;  // the same bytes seen through the other half
    };
    for (const Case c : {Case{0x06018000, 4, 0x11223344, 0x06010000}, Case{0x0601FFFE, 2, 0xA1B2, 0x06017FFE},
                         Case{0x0603C002, 2, 0x5C5C, 0x06014002}, Case{0x06012340, 4, 0xCAFEF00D, 0x0605A340}}) {
        if (c.width == 4) bus->write32(c.write_at, c.value);
        if (c.width == 2) bus->write16(c.write_at, static_cast<u16>(c.value));
        if (c.width == 1) bus->write8(c.write_at, static_cast<u8>(c.value));
        const u32 read = c.width == 4 ? bus->read32(c.read_at) : c.width == 2 ? bus->read16(c.read_at) : bus->read8(c.read_at);
        EXPECT_EQ(read, c.value) << std::hex << c.write_at;
    }
    EXPECT_EQ(bus->read16(0x06000000), 0x7700u) << "the start of VRAM is not part of the mirror";
    EXPECT_EQ(bus->unmapped_accesses, 0u);

    // In the bitmap modes 0x06018000-0x0601BFFF of every window reads 0 and
    // drops writes; the rest of the mirror stands, and the tile modes see it
    // again.
    bus->io.write16(0x000, 0x0403);
    EXPECT_EQ(bus->read32(0x06018000), 0u);
    EXPECT_EQ(bus->read8(0x0603BFFF), 0u);
    bus->write32(0x06018000, 0xDEADBEEF);
    bus->write16(0x0605A000, 0xDEAD);
    EXPECT_EQ(bus->read32(0x06010000), 0x11223344u);
    EXPECT_EQ(bus->read16(0x06012000), 0u);
    EXPECT_EQ(bus->read16(0x0601FFFE), 0xA1B2u) << "past the hole the mirror stands";
    bus->io.write16(0x000, 0x0100);
    EXPECT_EQ(bus->read32(0x06018000), 0x11223344u);
}

// Misaligned accesses are aligned down to their width, so an access at the
// very end of an array stays inside it (checked under ASan as well).
TEST_F(BusTest, MisalignedAccessesAlignDown) {
    bus->ewram[0x3FFFC] = 0x01;
    bus->ewram[0x3FFFD] = 0x02;
    bus->ewram[0x3FFFE] = 0x03;
    bus->ewram[0x3FFFF] = 0x04;
    EXPECT_EQ(bus->read16(0x0203FFFF), 0x0403u);
    EXPECT_EQ(bus->read32(0x0203FFFD), 0x04030201u);
    EXPECT_EQ(bus->read32(0x0203FFFF), 0x04030201u);

    bus->write16(0x0203FFFF, 0xA1B2);
    EXPECT_EQ(bus->ewram[0x3FFFE], 0xB2);
    EXPECT_EQ(bus->ewram[0x3FFFF], 0xA1);
    bus->write32(0x0203FFFD, 0xC1C2C3C4);
    EXPECT_EQ(bus->read32(0x0203FFFC), 0xC1C2C3C4u);

    // The last bytes of every other array, read and written misaligned.
    for (u32 address : {0x03007FFDu, 0x03007FFFu, 0x050003FFu, 0x070003FDu, 0x06017FFFu, 0x06017FFDu}) {
        bus->write32(address, 0x89ABCDEF);
        EXPECT_EQ(bus->read32(address & ~3u), 0x89ABCDEFu) << std::hex << address;
        bus->write16(address, 0x1357);
        EXPECT_EQ(bus->read16(address), 0x1357u) << std::hex << address;
        EXPECT_EQ(bus->read16(address & ~1u), 0x1357u) << std::hex << address;
    }

    // Memory control answers a misaligned halfword at its aligned lane.
    EXPECT_EQ(bus->read16(0x04000803), 0x0D00u);

    // A word at the last three bytes of a ROM image.
    attach_rom(0x100);
    EXPECT_EQ(bus->read32(0x080000FF), rom_word(0xFC));
    EXPECT_EQ(bus->read16(0x080000FF), rom_half(0xFE));
}

TEST_F(BusTest, RomImageAndPastItsEnd) {
    attach_rom(0x100);
    EXPECT_EQ(bus->read32(0x08000010), rom_word(0x10));
    EXPECT_EQ(bus->read16(0x0A0000FE), rom_half(0xFE)) << "wait-state area 1 sees the same image";
    EXPECT_EQ(bus->read8(0x0C000005), rom[5]);

    // Past the image the bus holds the halfword address.
    EXPECT_EQ(bus->read16(0x08000200), 0x0100u);
    EXPECT_EQ(bus->read32(0x08000200), 0x01010100u);
    EXPECT_EQ(bus->read8(0x08000200), 0x00u);
    EXPECT_EQ(bus->read8(0x08000201), 0x01u);
    EXPECT_EQ(bus->read32(0x09FFFFFC), 0xFFFFFFFEu);
    EXPECT_EQ(bus->read32(0x080000FC), rom_word(0xFC));
    EXPECT_EQ(bus->read32(0x08000100), 0x00810080u);

    bus->rom = nullptr;
    EXPECT_EQ(bus->read16(0x08000010), 0x0008u) << "no image: everything is past its end";
    EXPECT_EQ(bus->unmapped_accesses, 0u);

    // Writes to the image are unmapped.
    bus->write16(0x08000000, 1);
    EXPECT_EQ(bus->unmapped_accesses, 1u);
}

int replace_half(u32 address, u16 value, u16* replacement) {
    if (address != 0x08000010) return 0;
    *replacement = static_cast<u16>(value ^ 0xFFFF);
    return 1;
}
int replace_word(u32 address, u32 value, u32* replacement) {
    if (address != 0x08000020) return 0;
    *replacement = ~value;
    return 1;
}

TEST_F(BusTest, RomReadOverrides) {
    attach_rom(0x100);
    g_rom_read16_override = replace_half;
    g_rom_read32_override = replace_word;
    EXPECT_EQ(bus->read16(0x08000010), static_cast<u16>(~rom_half(0x10)));
    EXPECT_EQ(bus->read16(0x08000012), rom_half(0x12));
    EXPECT_EQ(bus->read32(0x08000020), ~rom_word(0x20));
    EXPECT_EQ(bus->read32(0x08000010), rom_word(0x10));
    EXPECT_EQ(bus->read8(0x08000010), rom[0x10]) << "byte reads are not overridden";
    EXPECT_EQ(bus->read16(0x08000400), 0x0200u) << "reads past the image are not overridden";
    g_rom_read16_override = nullptr;
    g_rom_read32_override = nullptr;
}

// The run of plain memory around an instruction address: every halfword in
// it is what code_pointer answers, and the run stops where code_pointer
// would stop answering (the GPIO port, the end of the image, the 1 KiB block).
TEST_F(BusTest, CodeRunsAgreeWithCodePointer) {
    attach_rom(0x600);
    struct Case {
        const char* what;
        u32 pc;
        bool eeprom;
        bool matrix;
        u32 begin;  // 0: no run
        u32 end;
    };
    const Case cases[] = {
        {"EWRAM", 0x02000404, false, false, 0x02000400, 0x02000800},
        {"IWRAM mirror", 0x03FF7F00, false, false, 0x03FF7C00, 0x03FF8000},
        {"ROM after the GPIO port", 0x080000D0, false, false, 0x080000CA, 0x08000400},
        {"ROM to the end of the image", 0x0A000500, false, false, 0x0A000400, 0x0A000600},
        {"ROM under the GPIO port", 0x08000010, false, false, 0, 0},
        {"past the image", 0x08000600, false, false, 0, 0},
        {"wait-state area 2", 0x0C000100, false, false, 0x0C0000CA, 0x0C000400},
        {"EEPROM area", 0x0D000100, true, false, 0, 0},
        {"paging mapper", 0x08000200, false, true, 0, 0},
        {"BIOS", 0x00000100, false, false, 0, 0},
        {"VRAM", 0x06000000, false, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bus->save.eeprom_enabled = c.eeprom;
        bus->matrix.active = c.matrix;
        u32 begin = 0, end = 0;
        const u8* host = bus->code_run(c.pc, 1024, &begin, &end);
        if (c.begin == 0) {
            EXPECT_EQ(host, nullptr);
            EXPECT_EQ(bus->code_pointer(c.pc, 2), nullptr);
            continue;
        }
        ASSERT_NE(host, nullptr);
        EXPECT_EQ(begin, c.begin);
        EXPECT_EQ(end, c.end);
        for (u32 a = begin; a + 2 <= end; a += 2) ASSERT_EQ(bus->code_pointer(a, 2), host + (a - begin)) << a;
        EXPECT_EQ(bus->code_pointer(end - 4, 4), host + (end - 4 - begin));
    }
}

TEST_F(BusTest, OpenBus) {
    attach_bios();
    attach_rom(0x200);
    struct Case {
        u32 pc;
        bool thumb;
        u32 value;
    };
    const u8* image = bios->image;
    const u32 bios_half = image[0x104] | image[0x105] << 8;
    const u32 bios_next = image[0x106] | image[0x107] << 8;  // the BIOS's 32-bit bus: the half beside
    const u32 bios_word = image[0x108] | image[0x109] << 8 | image[0x10A] << 16 | u32(image[0x10B]) << 24;
    const Case cases[] = {
        {0x03000000, false, 0},
        {0x02000000, true, 0},
        {0x08000100, false, rom_word(0x108)},
        {0x08000100, true, rom_half(0x104) * 0x10001u},
        {0x0C000100, false, rom_word(0x108)},
        {0x00000100, true, bios_half | bios_next << 16},
        {0x00000100, false, bios_word},
        {0x00003FF8, false, 0},                      // fetch 0x4000 is past the BIOS
        {0x07FFFFF8, false, rom_word(0)},            // fetch 0x08000000
        {0x0DFFFFF8, false, 0},                      // fetch 0x0E000000 is not ROM
        {0x080001FC, false, 0x01030102},             // fetch past the image: the bus's address
    };
    u64 reports = 0;
    for (const Case& c : cases) {
        bus->access_pc = c.pc;
        bus->access_thumb = c.thumb;
        EXPECT_EQ(bus->prefetch_word(c.pc, c.thumb), c.value) << std::hex << c.pc;
        EXPECT_EQ(bus->read32(0x10000000), c.value) << std::hex << c.pc;
        EXPECT_EQ(bus->read16(0x00004002), c.value >> 16) << std::hex << c.pc;
        EXPECT_EQ(bus->read8(0x01000001), (c.value >> 8) & 0xFF) << std::hex << c.pc;
        reports += 3;
        EXPECT_EQ(bus->unmapped_accesses, reports);
    }

    bus->bios = nullptr;
    EXPECT_EQ(bus->prefetch_word(0x00000100, true), 0u);
    EXPECT_EQ(bus->prefetch_word(0x00000100, false), 0u);
}

// The open bus of code in memory: ARM sees [pc+8]; Thumb on a 16-bit bus
// [pc+4] twice, on OAM's 32-bit bus [pc+4] and the half beside it, on IWRAM
// [pc+4] and, in the other half, the fetch before it ([pc+2]).
TEST_F(BusTest, OpenBusOfCodeInMemory) {
    auto put = [](u8* memory, u32 offset, u16 half) {
        memory[offset] = static_cast<u8>(half);
        memory[offset + 1] = static_cast<u8>(half >> 8);
    };
    for (u32 i = 0; i < 8; ++i) {
        put(bus->iwram, 0x100 + 2 * i, static_cast<u16>(0x1100 + i));
        put(bus->ewram, 0x100 + 2 * i, static_cast<u16>(0x2200 + i));
        put(bus->oam, 0x100 + 2 * i, static_cast<u16>(0x7700 + i));
        put(bus->vram, 0x100 + 2 * i, static_cast<u16>(0x6600 + i));
        put(bus->palette, 0x100 + 2 * i, static_cast<u16>(0x5500 + i));
    }
    struct Case {
        u32 pc;
        bool thumb;
        u32 value;
    };
    const Case cases[] = {
        {0x03000100, false, 0x11051104},  // ARM: the word at pc + 8
        {0x02000100, false, 0x22052204},
        {0x03000100, true, 0x11011102},   // Thumb, IWRAM, pc + 4 aligned: [pc+4], [pc+2] above
        {0x03000102, true, 0x11031102},   // pc + 4 not aligned: [pc+2] below, [pc+4] above
        {0x03008100, true, 0x11011102},   // through a mirror
        {0x02000102, true, 0x22032203},   // Thumb, EWRAM: [pc+4] twice
        {0x05000100, true, 0x55025502},   // palette RAM
        {0x06000100, true, 0x66026602},   // VRAM
        {0x07000100, true, 0x77037702},   // Thumb, OAM, aligned: [pc+4], [pc+6]
        {0x07000102, true, 0x77037702},   // not aligned: [pc+2], [pc+4]
    };
    for (const Case& c : cases) {
        bus->access_pc = c.pc;
        bus->access_thumb = c.thumb;
        EXPECT_EQ(bus->prefetch_word(c.pc, c.thumb), c.value) << std::hex << c.pc;
        EXPECT_EQ(bus->read32(0x04000010), c.value) << std::hex << c.pc;  // a write-only I/O word
        EXPECT_EQ(bus->read16(0x040000E2), c.value >> 16) << std::hex << c.pc;  // an unused one
        EXPECT_EQ(bus->read32(0x04000008) & 0xFFFF0000u, 0u) << "BG1CNT: a register, not the open bus";
    }
}

TEST_F(BusTest, UnmappedWritesAreCounted) {
    bus->write8(0x00000000, 1);
    EXPECT_EQ(bus->unmapped_accesses, 0u);
    bus->write8(0x01000000, 1);
    EXPECT_EQ(bus->unmapped_accesses, 1u);
    bus->write32(0xF0000000, 1);
    bus->write16(0x0E000000, 1);  // no save chip
    EXPECT_EQ(bus->unmapped_accesses, 3u);
}

TEST_F(BusTest, SaveChipRepeatsItsByte) {
    // Without a chip the save bus floats high, in every lane; stores vanish.
    bus->write16(0x0E000000, 0x1234);
    EXPECT_EQ(bus->read16(0x0E000000), 0xFFFFu);
    EXPECT_EQ(bus->read32(0x0E000004), 0xFFFFFFFFu);
    EXPECT_EQ(bus->read8(0x0E000001), 0xFFu);
    EXPECT_EQ(bus->unmapped_accesses, 4u);
    bus->unmapped_accesses = 1;

    bus->save.configure_sram(32768);
    bus->write8(0x0E000000, 0x5A);
    bus->write32(0x0E000004, 0x11223344);  // only the low byte reaches the chip
    EXPECT_EQ(bus->read16(0x0E000000), 0x5A5Au);
    EXPECT_EQ(bus->read32(0x0E000000), 0x5A5A5A5Au);
    EXPECT_EQ(bus->read8(0x0E000000), 0x5Au);
    EXPECT_EQ(bus->read8(0x0E000004), 0x44u);
    EXPECT_EQ(bus->read8(0x0E008004), 0x44u) << "the chip mirrors itself";
    EXPECT_EQ(bus->unmapped_accesses, 1u);

    // A wider store takes the byte lane its unaligned address selects, at
    // that address.
    struct Lane {
        u32 address;
        u32 width;
        u32 value;
        u8 stored;
    };
    for (const Lane c : {Lane{0x0E000011, 2, 0xAABB, 0xAA}, Lane{0x0E000020, 2, 0xAABB, 0xBB},
                         Lane{0x0E000032, 4, 0x11223344, 0x22}, Lane{0x0E000043, 4, 0x11223344, 0x11}}) {
        if (c.width == 2) bus->write16(c.address, static_cast<u16>(c.value));
        if (c.width == 4) bus->write32(c.address, c.value);
        EXPECT_EQ(bus->save.sram_read(c.address & 0x7FFF), c.stored) << std::hex << c.address;
        if ((c.address & (c.width - 1)) != 0) {
            EXPECT_EQ(bus->save.sram_read(c.address & 0x7FFF & ~(c.width - 1)), 0xFFu)
                << "the aligned-down byte keeps its erased value, " << std::hex << c.address;
        }
    }
}

TEST_F(BusTest, IoRegistersThroughTheBus) {
    bus->write16(0x04000200, 0x1234);
    EXPECT_EQ(bus->io.ie(), 0x1234u);
    EXPECT_EQ(bus->read16(0x04000200), 0x1234u);
    bus->write32(0x04000208, 1);
    EXPECT_EQ(bus->read8(0x04000208), 1u);
    // Offsets past the block go to the register file with the full offset.
    EXPECT_EQ(bus->read16(0x04001000), 0u);
    EXPECT_EQ(bus->io.io_unhandled, 1u);
    EXPECT_EQ(bus->unmapped_accesses, 0u);
}

class FakePins : public gba::GpioDevice {
public:
    bool gpio_active() const override { return true; }
    void gpio_write(u8 pins) override { written.push_back(pins); }
    int gpio_drive(u8 pin) const override { return (drive >> pin) & 1; }
    u8 drive = 0b0010;
    std::vector<u8> written;
};

TEST_F(BusTest, GpioWindow) {
    attach_rom(0x200);
    FakePins pins;
    // Without a present device the window is plain ROM.
    EXPECT_EQ(bus->read16(0x080000C4), rom_half(0xC4));

    bus->gpio.attach(&pins);
    // Reads show the image until the game enables them; writes reach the port anyway.
    EXPECT_EQ(bus->read16(0x080000C4), rom_half(0xC4));
    bus->write16(0x080000C6, 0x0005);  // pins 0 and 2 are outputs
    bus->write8(0x080000C4, 0x0F);
    ASSERT_EQ(pins.written, std::vector<u8>{0x0F});
    bus->write16(0x080000C8, 1);
    EXPECT_EQ(bus->gpio.read_enable, 1u);

    EXPECT_EQ(bus->read16(0x080000C4), 0x0007u);  // outputs 0b0101 | driven input 0b0010
    EXPECT_EQ(bus->read8(0x080000C6), 0x05u);
    EXPECT_EQ(bus->read32(0x080000C4), 0x00050007u);
    EXPECT_EQ(bus->read16(0x080000C8), 0x0001u);
    EXPECT_EQ(bus->read32(0x080000C8), rom_word(0xC8)) << "a word at 0xC8 runs past the window";
    EXPECT_EQ(bus->read16(0x0A0000C4), 0x0007u) << "the port answers in every wait-state area";

    // A word write changes only the register it starts on.
    bus->write32(0x080000C4, 0x00010003);
    EXPECT_EQ(bus->gpio.data_out, 0x03u);
    EXPECT_EQ(bus->gpio.direction, 0x05u);
    EXPECT_EQ(bus->unmapped_accesses, 0u);
}

TEST_F(BusTest, EepromAnswersInTheTopRomArea) {
    attach_rom(0x100);
    bus->save.configure_eeprom(512);
    EXPECT_EQ(bus->read16(0x0D000000), 1u) << "an idle EEPROM reads ready";
    EXPECT_EQ(bus->read32(0x0DFFFFFC), 1u);
    EXPECT_EQ(bus->read8(0x0D123456), 1u);
    EXPECT_EQ(bus->read16(0x0C000010), rom_half(0x10));

    bus->write16(0x0D000000, 1);
    bus->write32(0x0DFFFF00, 0x00010000);  // only the low halfword is the bit
    bus->write8(0x0D000000, 1);
    EXPECT_EQ(bus->save.eeprom_bits, (std::vector<u8>{1, 0, 1}));
    EXPECT_EQ(bus->unmapped_accesses, 0u);
}

TEST_F(BusTest, PagingMapperRegisters) {
    std::vector<u8> header(0x100, 0);
    header[0xAC] = 'M';
    bus->matrix.configure(header.data(), 0x3000000);
    ASSERT_TRUE(bus->matrix.active);
    const u32 source = bus->matrix.source;

    bus->write8(0x08800104, 0x40);
    EXPECT_EQ(bus->matrix.source, source) << "byte writes do not reach the mapper";
    EXPECT_EQ(bus->unmapped_accesses, 1u);

    bus->write32(0x08800104, 0x00012000);
    EXPECT_EQ(bus->matrix.source, 0x00012000u);
    bus->write16(0x0A800104, 0x3000);
    EXPECT_EQ(bus->matrix.source, 0x00013000u);
    EXPECT_EQ(bus->unmapped_accesses, 1u);

    bus->matrix.reset();
    bus->matrix.active = false;
    bus->write32(0x08800104, 0x5000);
    EXPECT_EQ(bus->unmapped_accesses, 2u) << "an inactive mapper has no registers";
}

class RecordingObserver : public gba::BusWriteObserver {
public:
    struct Write {
        u8 memory;
        u32 offset, address;
        u8 width;
        u32 old_value, new_value;
        bool operator==(const Write&) const = default;
    };
    bool on_bus_write(u8 memory, u32 offset, u32 address, u8 width, u32 old_value, u32 new_value) override {
        writes.push_back({memory, offset, address, width, old_value, new_value});
        return swallow;
    }
    void on_bus_read(u32 address) override { reads.push_back(address); }
    bool swallow = false;
    std::vector<Write> writes;
    std::vector<u32> reads;
};

TEST_F(BusTest, ObserverSeesEveryWrite) {
    RecordingObserver watch;
    bus->ewram[0x10] = 0x44;
    bus->ewram[0x11] = 0x33;
    bus->observer = &watch;

    bus->write16(0x02040010, 0xBEEF);
    bus->write8(0x03000001, 0x12);
    bus->write32(0x06018000, 7);
    bus->write32(0x04000200, 5);
    bus->write8(0x00000000, 1);
    using W = RecordingObserver::Write;
    const std::vector<W> want = {
        {0, 0x10, 0x02040010, 2, 0x3344, 0xBEEF},
        {1, 1, 0x03000001, 1, 0, 0x12},
        {3, 0x10000, 0x06018000, 4, 0, 7},  // the upper 32 KiB repeat the 32 KiB before them
        {5, 0x200, 0x04000200, 4, 0, 5},
        {5, 0, 0x00000000, 1, 0, 1},
    };
    EXPECT_EQ(watch.writes, want);
    EXPECT_EQ(bus->read16(0x02000010), 0xBEEFu);

    watch.swallow = true;
    bus->write16(0x02000010, 0x1111);
    bus->write32(0x04000800, 0);
    EXPECT_EQ(bus->read16(0x02000010), 0xBEEFu) << "a swallowed write has no effect";
    EXPECT_EQ(bus->memctl, 0x0D000020u);

    EXPECT_TRUE(watch.reads.empty());
    bus->read16(0x04000006);
    bus->read8(0x04000800);
    bus->read32(0x02000000);
    EXPECT_EQ(watch.reads, (std::vector<u32>{0x04000006, 0x04000800}));
}

TEST(BusLogUnmapped, PrintedWhenSetToAnyValue) {
    if (kvtest::in_child()) {
        auto bus = std::make_unique<gba::GbaBus>();
        bus->write8(0x01000000, 0xAB);
        bus->read32(0x10000000);
        bus->read16(0x0E000002);
        // The switch was read at the first report: unsetting it now changes nothing.
        korvane::platform::env_unset("KORVANE_LOG_UNMAPPED");
        bus->write32(0xF0000000, 0x12345678);
        EXPECT_EQ(bus->unmapped_accesses, 4u);
        return;
    }
    for (const char* value : {"0", "", "yes"}) {
        const kvtest::ChildResult r =
            kvtest::run_test_in_child("BusLogUnmapped.PrintedWhenSetToAnyValue", {{"KORVANE_LOG_UNMAPPED", value}});
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_NE(r.err.find("[gba:bus] UNMAPPED W1 @ 0x01000000 = 0xab\n"
                             "[gba:bus] UNMAPPED R4 @ 0x10000000 = 0x0\n"
                             "[gba:bus] UNMAPPED R2 @ 0x0e000002 = 0xffffffff\n"
                             "[gba:bus] UNMAPPED W4 @ 0xf0000000 = 0x12345678\n"),
                  std::string::npos)
            << "value '" << value << "': " << r.err;
    }
}

TEST(BusLogUnmapped, SilentWhenUnset) {
    if (kvtest::in_child()) {
        korvane::platform::env_unset("KORVANE_LOG_UNMAPPED");
        auto bus = std::make_unique<gba::GbaBus>();
        bus->write8(0x01000000, 0xAB);
        // Read once: setting it afterwards changes nothing.
        korvane::platform::env_set("KORVANE_LOG_UNMAPPED", "1");
        bus->read32(0x10000000);
        EXPECT_EQ(bus->unmapped_accesses, 2u);
        return;
    }
    const kvtest::ChildResult r = kvtest::run_test_in_child("BusLogUnmapped.SilentWhenUnset", {});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.err.find("UNMAPPED"), std::string::npos) << r.err;
}

}  // namespace
