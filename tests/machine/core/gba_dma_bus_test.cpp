// DMA through the machine's own bus: the timer -> FIFO -> sound DMA chain,
// transfers into I/O space acting as guest writes, and the EEPROM unit-count
// notice.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "machine/core/gba_bus.h"
#include "machine/core/gba_io.h"
#include "machine/core/gba_machine.h"

namespace gba {
namespace {

class MachineDma : public ::testing::Test {
protected:
    MachineDma() : machine(build_machine()), bus(std::move(machine.bus)) {}

    void io16(u32 offset, u16 value) { bus->write16(0x04000000 + offset, value); }
    void io32(u32 offset, u32 value) { bus->write32(0x04000000 + offset, value); }

    GbaMachine machine;  // its bus moves into `bus`
    std::unique_ptr<GbaBus> bus;
};

TEST_F(MachineDma, TimerOverflowRefillsTheLowFifoFromTheSoundChannel) {
    for (u32 i = 0; i < 8; ++i) bus->write32(0x02000000 + 4 * i, 0x11111111u * (i + 1));
    io16(0x084, 0x0080);  // master enable
    io16(0x082, 0x0B04);  // FIFO A: full volume, both sides, timer 0, reset
    io32(0x0BC, 0x02000000);
    io32(0x0C0, 0x040000A0);
    io16(0x0C6, 0xB640);  // enabled, sound FIFO timing, words, repeat, destination fixed
    io16(0x100, 0xFFF0);
    io16(0x102, 0x0080);  // 16 cycles per sample

    const GbaAudio::DirectFifo& fifo = bus->audio.fifo_a;
    bus->io.tick_timers(16);  // empty FIFO: stepped, then refilled
    EXPECT_EQ(bus->io.dma_runs[1], 1u);
    ASSERT_EQ(fifo.count, 4);
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(fifo.words[(fifo.read_index + i) & 7], 0x11111111u * (i + 1));
    EXPECT_EQ(bus->io.dma_next_source[1], 0x02000010u);
    EXPECT_EQ(bus->io.dma_steal_cycles,
              bus->access_cycles(0x02000000, 4, false) + bus->access_cycles(0x040000A0, 4, false) + 2 +
                  3 * (bus->access_cycles(0x02000000, 4, true) + bus->access_cycles(0x040000A0, 4, true)));

    bus->io.tick_timers(16);  // four words: asked first, so no refill
    EXPECT_EQ(bus->io.dma_runs[1], 1u);
    EXPECT_EQ(fifo.count, 3);
    bus->io.tick_timers(16);  // three words: refilled from where the last refill stopped
    EXPECT_EQ(bus->io.dma_runs[1], 2u);
    EXPECT_EQ(fifo.count, 7);
    EXPECT_EQ(fifo.words[(fifo.read_index + 6) & 7], 0x88888888u);
    EXPECT_EQ(bus->io.dma_next_source[1], 0x02000020u);
    EXPECT_EQ(bus->io.read16(0x0C6), 0xB640);  // the channel stays enabled
}

TEST_F(MachineDma, TransferIntoIoActsLikeGuestWrites) {
    bus->write16(0x02000000, 0x1234);  // TM0CNT_L: reload
    bus->write16(0x02000002, 0x00C0);  // TM0CNT_H: start with IRQ
    io32(0x0D4, 0x02000000);
    io32(0x0D8, 0x04000100);
    io32(0x0DC, 0x80000002);  // two halfwords, immediately
    EXPECT_EQ(bus->io.timer_rld[0], 0x1234);
    EXPECT_EQ(bus->io.timer_cnt[0], 0x1234);
    EXPECT_EQ(bus->io.timer_ctl[0], 0x00C0);
}

TEST_F(MachineDma, ChannelThreeRequestLengthSizesTheEeprom) {
    bus->save.configure_eeprom(8192);
    auto transfer = [&](int ch, u32 source, u32 dest, u16 count) {
        const u32 base = 0x0B0 + 12 * static_cast<u32>(ch);
        io16(base + 10, 0);
        io32(base, source);
        io32(base + 4, dest);
        io16(base + 8, count);
        ::testing::internal::CaptureStderr();
        io16(base + 10, 0x8000);
        return ::testing::internal::GetCapturedStderr();
    };

    EXPECT_EQ(transfer(3, 0x02000000, 0x0D000000, 9),
              "[korvane:save] EEPROM part taken from the game's requests: 4 Kbit (9-bit request, 512 bytes)\n");
    EXPECT_EQ(bus->save.eeprom_size, 512u);
    EXPECT_EQ(transfer(3, 0x0D000000, 0x02000000, 17), "");  // reading is not observed
    EXPECT_EQ(bus->save.eeprom_size, 512u);
    EXPECT_EQ(transfer(0, 0x02000000, 0x0D000000, 17), "");  // nor other channels
    EXPECT_EQ(bus->save.eeprom_size, 512u);
    EXPECT_EQ(transfer(3, 0x02000000, 0x0DFFFF00, 17),
              "[korvane:save] EEPROM part taken from the game's requests: 64 Kbit (17-bit request, 8192 bytes)\n");
    EXPECT_EQ(bus->save.eeprom_size, 8192u);
    EXPECT_EQ(transfer(3, 0x02000000, 0x0D000000, 17), "");  // no change, no line
}

TEST_F(MachineDma, TimedChannelThreeIntoEepromIsObservedToo) {
    bus->save.configure_eeprom(8192);
    io32(0x0D4, 0x02000000);
    io32(0x0D8, 0x0D000000);
    io16(0x0DC, 9);
    io16(0x0DE, 0x9000);  // VBlank
    ::testing::internal::CaptureStderr();
    bus->io.run_timed_dma(1);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("4 Kbit (9-bit request, 512 bytes)"), std::string::npos);
    EXPECT_EQ(bus->save.eeprom_size, 512u);
}

}  // namespace
}  // namespace gba
