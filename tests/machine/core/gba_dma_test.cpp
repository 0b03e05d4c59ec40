// DMA controller: unit counts, the enable edge, address control in immediate,
// timed and FIFO transfers, repeat and destination reload, completion
// interrupts, the transfer cost and the watch switch.
#include "machine/core/gba_dma.h"

#include <gtest/gtest.h>

#include <string>

#include "machine/core/gba_io.h"
#include "tests/machine/core/gba_io_test_bus.h"
#include "tests/support/test_support.h"

namespace gba {
namespace {

using Write = kvtest::RecordingBus::Write;

// CNT_H fields.
constexpr u16 kEnable = 0x8000;
constexpr u16 kIrq = 0x4000;
constexpr u16 kVBlank = 0x1000;
constexpr u16 kHBlank = 0x2000;
constexpr u16 kSpecial = 0x3000;
constexpr u16 kWords = 0x0400;
constexpr u16 kRepeat = 0x0200;
constexpr u16 kSrcDec = 1 << 7, kSrcFixed = 2 << 7, kSrc3 = 3 << 7;
constexpr u16 kDstDec = 1 << 5, kDstFixed = 2 << 5, kDstReload = 3 << 5;

u32 base(int ch) { return 0x0B0 + 12 * static_cast<u32>(ch); }

class DmaFixture : public ::testing::Test {
protected:
    DmaFixture() { io.dma_bus = &bus; }

    void setup(int ch, u32 source, u32 dest, u16 count) {
        io.write32(base(ch), source);
        io.write32(base(ch) + 4, dest);
        io.write16(base(ch) + 8, count);
    }
    void control(int ch, u16 value) { io.write16(base(ch) + 10, value); }
    u16 cnt_h(int ch) { return io.read16(base(ch) + 10); }

    std::vector<u32> write_addresses() const {
        std::vector<u32> out;
        for (const Write& w : bus.writes) out.push_back(w.address);
        return out;
    }

    GbaIo io;
    kvtest::RecordingBus bus;
};

TEST_F(DmaFixture, CountZeroMeansTheLargestCountOfTheChannel) {
    setup(3, 0x02000000, 0x02000000, 0);
    control(3, kEnable);
    EXPECT_EQ(bus.writes.size(), 0x10000u);
    EXPECT_EQ(io.dma_words[3], 0x10000u);

    bus.writes.clear();
    setup(0, 0x02000000, 0x02000000, 0);
    control(0, kEnable);
    EXPECT_EQ(bus.writes.size(), 0x4000u);
    EXPECT_EQ(io.dma_words[0], 0x4000u);
}

TEST(GbaDmaCount, ChannelsZeroToTwoTakeFourteenBits) {
    struct Case {
        int channel;
        u16 cnt_l;
        u32 units;
    };
    const Case cases[] = {
        {0, 0x0000, 0x4000}, {0, 0x0001, 1},      {0, 0x3FFF, 0x3FFF}, {0, 0x4000, 0x4000},
        {1, 0x4001, 1},      {2, 0xFFFF, 0x3FFF}, {3, 0x0000, 0x10000}, {3, 0x4001, 0x4001},
        {3, 0xFFFF, 0xFFFF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dma_unit_count(c.channel, c.cnt_l), c.units) << c.channel << " " << c.cnt_l;
    }
}

TEST_F(DmaFixture, ImmediateTransferCopiesAndDisables) {
    bus.poke16(0x02000000, 0x1111);
    bus.poke16(0x02000002, 0x2222);
    bus.poke16(0x02000004, 0x3333);
    setup(0, 0x02000000, 0x03000100, 3);
    control(0, kEnable | kIrq);
    EXPECT_EQ(bus.writes, (std::vector<Write>{{0x03000100, 0x1111, 2}, {0x03000102, 0x2222, 2}, {0x03000104, 0x3333, 2}}));
    EXPECT_EQ(cnt_h(0), kIrq);
    EXPECT_EQ(io.if_reg(), irq::kDma0);
    EXPECT_EQ(io.dma_runs[0], 1u);
    EXPECT_EQ(io.dma_words[0], 3u);
    EXPECT_EQ(io.dma_next_source[0], 0x02000000u);  // latched on enable
    EXPECT_EQ(io.dma_next_dest[0], 0x03000100u);
}

TEST_F(DmaFixture, AddressesAreMaskedAndAlignedToTheUnit) {
    bus.poke32(0x02000000, 0xCAFEF00D);
    setup(1, 0xF2000003, 0x03000007, 1);
    control(1, kEnable | kWords);
    EXPECT_EQ(bus.writes, (std::vector<Write>{{0x03000004, 0xCAFEF00D, 4}}));
}

// Channel 0 reaches internal memory only: its cartridge address loses bit
// 27 and lands in the BIOS area, which no DMA reads. A source there (or in
// unused memory) gives the channel's own latch, the last value it moved;
// each channel keeps its own.
TEST_F(DmaFixture, UnreadableSourcesGiveTheChannelsLatch) {
    bus.poke32(0x02000000, 0xCAFEF00D);
    bus.poke32(0x08000000, 0x12345678);
    bus.poke16(0x02000010, 0xBEEF);
    setup(0, 0x02000000, 0x03000000, 1);
    control(0, kEnable | kWords);
    bus.writes.clear();
    struct Case {
        int channel;
        u32 source;
        u16 control;
        u32 value;
    };
    const Case cases[] = {
        {0, 0x08000000, kWords, 0xCAFEF00D},  // the cartridge, out of channel 0's reach
        {0, 0x00000100, kWords, 0xCAFEF00D},  // the BIOS
        {0, 0x01000000, 0, 0xF00D},           // unused, a halfword: the latch's low lane
        {0, 0x01000002, 0, 0xCAFE},           // the high lane
        {1, 0x08000000, kWords, 0x12345678},  // channel 1 reads the cartridge
        {1, 0x00000000, kWords, 0x12345678},  // and its latch is its own
        {0, 0x00000000, kWords, 0xCAFEF00D},
        {2, 0x02000010, 0, 0xBEEF},
        {2, 0x0F000000, kWords, 0xBEEFBEEF},  // a halfword latched in both halves
    };
    for (const Case& c : cases) {
        bus.writes.clear();
        setup(c.channel, c.source, 0x03000000, 1);
        control(c.channel, kEnable | c.control);
        ASSERT_EQ(bus.writes.size(), 1u);
        EXPECT_EQ(bus.writes[0].value, c.value) << c.channel << " " << std::hex << c.source;
    }
    EXPECT_EQ(io.dma_latch[0], 0xCAFEF00Du);
    EXPECT_EQ(io.dma_latch[1], 0x12345678u);
    EXPECT_EQ(io.dma_latch[2], 0xBEEFBEEFu);
}

// Channels 0-2 write internal memory only (the cartridge and save area fold
// onto it), channel 3 the whole bus; a cartridge source increments whatever
// the source control says.
TEST_F(DmaFixture, DestinationReachAndCartridgeSourcesIncrement) {
    setup(2, 0x02000000, 0x0E000010, 1);
    control(2, kEnable);
    setup(3, 0x02000000, 0x0E000010, 1);
    control(3, kEnable);
    EXPECT_EQ(write_addresses(), (std::vector<u32>{0x06000010, 0x0E000010}));

    for (u32 a = 0x08000010; a <= 0x08000014; a += 2) bus.poke16(a, static_cast<u16>(a));
    for (u16 source_control : {u16{0}, kSrcDec, kSrcFixed}) {
        bus.writes.clear();
        setup(1, 0x08000010, 0x03000000, 3);
        control(1, kEnable | source_control);
        std::vector<u32> values;
        for (const Write& w : bus.writes) values.push_back(w.value);
        EXPECT_EQ(values, (std::vector<u32>{0x10, 0x12, 0x14})) << source_control;
    }
}

TEST_F(DmaFixture, AddressControlStepsEachUnit) {
    // Each source halfword holds its own address's low bits.
    for (u32 a = 0x0200000C; a <= 0x02000014; a += 2) bus.poke16(a, static_cast<u16>(a));
    struct Case {
        u16 control;
        std::vector<u32> dests;
        std::vector<u32> values;
    };
    const Case cases[] = {
        {0, {0x03000010, 0x03000012, 0x03000014}, {0x10, 0x12, 0x14}},
        {kDstDec | kSrcDec, {0x03000010, 0x0300000E, 0x0300000C}, {0x10, 0x0E, 0x0C}},
        {kDstFixed | kSrcFixed, {0x03000010, 0x03000010, 0x03000010}, {0x10, 0x10, 0x10}},
        {kDstReload | kSrc3, {0x03000010, 0x03000012, 0x03000014}, {0x10, 0x12, 0x14}},
    };
    for (const Case& c : cases) {
        bus.writes.clear();
        setup(2, 0x02000010, 0x03000010, 3);
        control(2, kEnable | c.control);
        std::vector<u32> values;
        for (const Write& w : bus.writes) values.push_back(w.value);
        EXPECT_EQ(write_addresses(), c.dests) << std::hex << c.control;
        EXPECT_EQ(values, c.values) << std::hex << c.control;
    }
}

TEST_F(DmaFixture, SourceControlThreeIncrementsWhenImmediateAndStaysWhenTimed) {
    for (u32 i = 0; i < 4; ++i) bus.poke16(0x02000000 + 2 * i, static_cast<u16>(0x100 + i));
    setup(0, 0x02000000, 0x03000000, 3);
    control(0, kEnable | kSrc3);
    EXPECT_EQ(bus.writes.back().value, 0x102u);

    bus.writes.clear();
    control(0, kEnable | kHBlank | kSrc3);
    io.run_timed_dma(2);
    ASSERT_EQ(bus.writes.size(), 3u);
    for (const Write& w : bus.writes) EXPECT_EQ(w.value, 0x100u);
    EXPECT_EQ(io.dma_next_source[0], 0x02000000u);
}

TEST_F(DmaFixture, EnablingAnEnabledChannelNeitherRestartsNorRelatches) {
    setup(1, 0x02000000, 0x03000000, 2);
    control(1, kEnable | kVBlank);
    EXPECT_TRUE(bus.writes.empty());
    io.write32(base(1), 0x02001000);
    control(1, kEnable);  // timing 0 now, but the channel was already enabled
    EXPECT_TRUE(bus.writes.empty());
    EXPECT_EQ(io.dma_next_source[1], 0x02000000u);

    control(1, 0);
    control(1, kEnable);
    EXPECT_EQ(bus.writes.size(), 2u);
    EXPECT_EQ(io.dma_next_source[1], 0x02001000u);
}

// The device step leaves out the VBlank, HBlank and capture starts while no
// channel waits for them: dma_waits_for(t) holds exactly when the start of
// timing t (run_timed_dma, run_capture_dma at a capture line) moves a unit.
// Channels 1 and 2 at the special timing are the FIFOs' and wait for no line.
TEST_F(DmaFixture, WaitsForATimingExactlyWhenItsStartMovesAUnit) {
    const u16 timings[] = {0, kVBlank, kHBlank, kSpecial};
    for (int ch = 0; ch < 4; ++ch) {
        for (const u16 timing : timings) {
            for (const bool enabled : {false, true}) {
                for (int t = 1; t <= 3; ++t) {
                    for (int c = 0; c < 4; ++c) control(c, 0);
                    setup(ch, 0x02000000, 0x03000000, 2);
                    control(ch, static_cast<u16>(timing | (enabled ? kEnable : 0)));
                    bus.writes.clear();
                    const bool waits = io.dma_waits_for(t);
                    if (t == 3) {
                        io.run_capture_dma(2);
                    } else {
                        io.run_timed_dma(t);
                    }
                    EXPECT_EQ(waits, !bus.writes.empty())
                        << "channel " << ch << " control " << std::hex << timing << " enabled " << enabled
                        << " timing " << t;
                }
            }
        }
    }
}

TEST_F(DmaFixture, ImmediateRepeatRunsOnceAndStaysEnabled) {
    setup(0, 0x02000000, 0x03000000, 4);
    control(0, kEnable | kRepeat);
    EXPECT_EQ(bus.writes.size(), 4u);
    EXPECT_EQ(cnt_h(0), kEnable | kRepeat);
    io.run_timed_dma(1);
    io.run_timed_dma(2);
    EXPECT_EQ(bus.writes.size(), 4u);
}

TEST_F(DmaFixture, HBlankRepeatReloadsTheDestinationOnlyWithControlThree) {
    setup(3, 0x02000000, 0x06000000, 2);
    control(3, kEnable | kHBlank | kRepeat | kDstReload);
    io.run_timed_dma(2);
    io.run_timed_dma(2);
    EXPECT_EQ(write_addresses(), (std::vector<u32>{0x06000000, 0x06000002, 0x06000000, 0x06000002}));
    EXPECT_EQ(io.dma_next_source[3], 0x02000008u);  // the source runs on
    EXPECT_EQ(cnt_h(3) & kEnable, kEnable);

    bus.writes.clear();
    control(3, 0);
    control(3, kEnable | kHBlank | kRepeat);
    io.run_timed_dma(2);
    io.run_timed_dma(2);
    EXPECT_EQ(write_addresses(), (std::vector<u32>{0x06000000, 0x06000002, 0x06000004, 0x06000006}));
}

TEST_F(DmaFixture, RepeatRereadsTheCountEachRun) {
    setup(0, 0x02000000, 0x06000000, 2);
    control(0, kEnable | kVBlank | kRepeat);
    io.run_timed_dma(1);
    io.write16(base(0) + 8, 3);
    io.run_timed_dma(1);
    EXPECT_EQ(bus.writes.size(), 5u);
    EXPECT_EQ(io.dma_runs[0], 2u);
    EXPECT_EQ(io.dma_words[0], 5u);
}

TEST_F(DmaFixture, TimedTransferWithoutRepeatRunsOnceThenDisables) {
    setup(2, 0x02000000, 0x06000000, 2);
    control(2, kEnable | kVBlank | kIrq);
    io.run_timed_dma(2);  // HBlank: not this channel
    EXPECT_TRUE(bus.writes.empty());
    io.run_timed_dma(1);
    EXPECT_EQ(bus.writes.size(), 2u);
    EXPECT_EQ(cnt_h(2), kVBlank | kIrq);
    EXPECT_EQ(io.dma_next_dest[2], 0x06000004u);
    EXPECT_EQ(io.if_reg(), irq::kDma0 << 2);
    io.run_timed_dma(1);
    EXPECT_EQ(bus.writes.size(), 2u);
}

TEST_F(DmaFixture, TimedChannelsRunInChannelOrder) {
    setup(3, 0x02000000, 0x06000300, 1);
    control(3, kEnable | kVBlank);
    setup(1, 0x02000000, 0x06000100, 1);
    control(1, kEnable | kVBlank);
    setup(0, 0x02000000, 0x06000000, 1);
    control(0, kEnable | kVBlank);
    io.run_timed_dma(1);
    EXPECT_EQ(write_addresses(), (std::vector<u32>{0x06000000, 0x06000100, 0x06000300}));
}

TEST_F(DmaFixture, SpecialTimingNeverRunsAsATimedTransfer) {
    setup(0, 0x02000000, 0x06000000, 1);
    control(0, kEnable | kSpecial);
    setup(3, 0x02000000, 0x06000000, 1);
    control(3, kEnable | kSpecial);
    for (int timing = 0; timing < 4; ++timing) io.run_timed_dma(timing);
    io.run_sound_fifo_dma(0);
    io.run_sound_fifo_dma(3);
    EXPECT_TRUE(bus.writes.empty());
    // Only channel 3 captures video (here once, at line 2: no repeat bit);
    // channel 0 stays enabled and idle.
    for (u32 line = 0; line < 228; ++line) io.run_capture_dma(line);
    EXPECT_EQ(bus.writes.size(), 1u);
    for (const Write& w : bus.writes) EXPECT_EQ(w.address & 0xFFFF0000u, 0x06000000u);
    EXPECT_NE(cnt_h(0) & kEnable, 0);
}

// A repeating video capture: one transfer at the HBlank of each line 2-161,
// the destination moving on between lines, then the channel ends and raises
// its interrupt once.
TEST_F(DmaFixture, RepeatingCaptureRunsOncePerLineFrom2To161ThenEnds) {
    io.write16(0x202, 0xFFFF);  // acknowledge
    setup(3, 0x02000000, 0x02000000, 2);
    control(3, kEnable | kIrq | kSpecial | kWords | kSrcFixed | kRepeat);
    for (u32 line = 0; line < 2; ++line) io.run_capture_dma(line);
    EXPECT_TRUE(bus.writes.empty());
    for (u32 line = 2; line < 161; ++line) io.run_capture_dma(line);
    EXPECT_EQ(bus.writes.size(), 159u * 2);
    EXPECT_EQ(io.if_reg(), 0) << "no interrupt before the last line";
    EXPECT_NE(cnt_h(3) & kEnable, 0);
    io.run_capture_dma(161);
    EXPECT_EQ(bus.writes.size(), 160u * 2);
    EXPECT_EQ(bus.writes.back().address, 0x02000000u + 160 * 8 - 4);
    EXPECT_EQ(cnt_h(3) & kEnable, 0);
    EXPECT_EQ(io.if_reg(), irq::kDma0 << 3);
    io.run_capture_dma(2);
    EXPECT_EQ(bus.writes.size(), 160u * 2) << "an ended capture stays off";
}

// Without the repeat bit a capture is a single transfer: at line 2 only (a
// channel enabled later in the frame waits for the next line 2), then the
// channel ends with its interrupt.
TEST_F(DmaFixture, CaptureWithoutRepeatRunsOnceAtLine2) {
    io.write16(0x202, 0xFFFF);
    setup(3, 0x02000000, 0x02000000, 2);
    control(3, kEnable | kIrq | kSpecial | kWords | kSrcFixed);
    for (u32 line = 50; line < 228; ++line) io.run_capture_dma(line);
    EXPECT_TRUE(bus.writes.empty()) << "enabled past line 2";
    for (u32 line = 0; line < 228; ++line) io.run_capture_dma(line);
    EXPECT_EQ(write_addresses(), (std::vector<u32>{0x02000000, 0x02000004}));
    EXPECT_EQ(cnt_h(3) & kEnable, 0);
    EXPECT_EQ(io.if_reg(), irq::kDma0 << 3);
}

TEST_F(DmaFixture, ControlByteWritesGoThroughTheEnableLogic) {
    setup(0, 0x02000000, 0x03000000, 2);
    io.write8(base(0) + 10, 0x00);
    io.write8(base(0) + 11, 0x84);  // enable, 32-bit units
    EXPECT_EQ(write_addresses(), (std::vector<u32>{0x03000000, 0x03000004}));
    EXPECT_EQ(cnt_h(0), 0x0400);

    // Low byte with the address controls; the stored high byte keeps timing.
    bus.writes.clear();
    io.write8(base(0) + 11, 0xA0);  // enable, HBlank
    EXPECT_TRUE(bus.writes.empty());
    io.write8(base(0) + 10, 0x40);  // destination fixed
    EXPECT_EQ(cnt_h(0), 0xA040);
    io.run_timed_dma(2);
    EXPECT_EQ(write_addresses(), (std::vector<u32>{0x03000000, 0x03000000}));
}

TEST_F(DmaFixture, WordWriteSetsTheCountBeforeTheControlStarts) {
    io.write32(base(0), 0x02000000);
    io.write32(base(0) + 4, 0x03000000);
    io.write32(base(0) + 8, 0x80000005);
    EXPECT_EQ(bus.writes.size(), 5u);
}

TEST_F(DmaFixture, TransferCostPricesTheStartingAddresses) {
    setup(1, 0x08000000, 0x03000000, 4);
    control(1, kEnable);
    EXPECT_EQ(io.dma_steal_cycles, 10u);  // 1 + 1 + 2 + 3 * (1 + 1)

    // Cost table by region: ROM N=5 S=3, IWRAM 1, 32-bit ROM doubles.
    bus.cost = [](u32 address, u8 width, bool sequential) -> u32 {
        if ((address >> 24) != 0x08) return 1;
        const u32 c = sequential ? 3 : 5;
        return width == 4 ? 2 * c : c;
    };
    EXPECT_EQ(io.dma_transfer_cost(0x08000000, 0x03000000, false, 4), 5u + 1 + 2 + 3 * (3 + 1));
    EXPECT_EQ(io.dma_transfer_cost(0x08000000, 0x03000000, true, 4), 10u + 1 + 2 + 3 * (6 + 1));
    EXPECT_EQ(io.dma_transfer_cost(0x08000000, 0x03000000, true, 0), 0u);
    io.dma_steal_cycles = 0;
    control(1, kEnable | kWords);
    EXPECT_EQ(io.dma_steal_cycles, 10u + 1 + 2 + 3 * (6 + 1));

    GbaIo no_bus;
    EXPECT_EQ(no_bus.dma_transfer_cost(0x08000000, 0x03000000, true, 4), 0u);
}

// A clock that records what an immediate transfer puts on it: the cycles of
// each advance and how many units were written before it.
struct RecordedClock {
    static inline u32 horizon = 0;
    static inline std::vector<std::pair<u32, size_t>> advances;
    static inline const kvtest::RecordingBus* bus = nullptr;
    static u32 ahead(const GbaIo&) { return horizon; }
    static void advance(GbaIo&, u32 cycles) { advances.emplace_back(cycles, bus->writes.size()); }
};

// On a clock, an immediate transfer puts its cycles there itself (its 2
// internal cycles, then each unit's 1N or 1S read and write) instead of
// leaving them stolen: before each unit that touches an I/O register, and
// whenever they reach the devices' next event; none is left over.
TEST_F(DmaFixture, AnImmediateTransferRunsOnTheClockItIsGiven) {
    RecordedClock::bus = &bus;
    io.dma_clock = {RecordedClock::ahead, RecordedClock::advance};
    struct Case {
        const char* what;
        u32 source;
        u32 horizon;
        std::vector<std::pair<u32, size_t>> advances;  // cycles, units written before
    };
    const Case cases[] = {
        {"no event ahead: one sum at the end", 0x08000000, 1000, {{2 + 2 + 3 * 2, 4}}},
        {"an event every 5 cycles", 0x08000000, 5, {{2 + 2 + 2, 2}, {2 + 2, 4}}},
        {"an I/O source: the clock first", 0x04000100, 1000, {{2, 0}, {2, 1}, {2, 2}, {2, 3}, {2, 4}}},
        {"no clock now: stolen after", 0x08000000, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordedClock::horizon = c.horizon;
        RecordedClock::advances.clear();
        bus.writes.clear();
        io.dma_steal_cycles = 0;
        setup(0, c.source, 0x03000000, 4);
        control(0, kEnable);
        EXPECT_EQ(bus.writes.size(), 4u);
        EXPECT_EQ(RecordedClock::advances, c.advances);
        EXPECT_EQ(io.dma_steal_cycles, c.horizon == 0 ? 10u : 0u);
    }
}

TEST_F(DmaFixture, NothingRunsWithoutABus) {
    io.dma_bus = nullptr;
    setup(0, 0x02000000, 0x03000000, 4);
    control(0, kEnable | kIrq);
    EXPECT_EQ(io.dma_runs[0], 0u);
    EXPECT_EQ(io.if_reg(), 0);
    EXPECT_EQ(cnt_h(0), kEnable | kIrq);  // nothing ran, so nothing cleared it
}

TEST_F(DmaFixture, FifoRefillStartsFromSadAndMovesByFourWords) {
    for (u32 i = 0; i < 8; ++i) bus.poke32(0x02000000 + 4 * i, 0x100 + i);
    io.write32(base(1), 0x02000000);
    io.write32(base(1) + 4, 0x040000A0);
    io.write16(base(1) + 10, kEnable | kSpecial | kWords | kRepeat | kIrq);
    io.dma_next_source[1] = 0;
    io.dma_next_dest[1] = 0;
    io.run_sound_fifo_dma(1);
    EXPECT_EQ(bus.writes, (std::vector<Write>{{0x040000A0, 0x100, 4}, {0x040000A0, 0x101, 4},
                                              {0x040000A0, 0x102, 4}, {0x040000A0, 0x103, 4}}));
    EXPECT_EQ(io.dma_next_source[1], 0x02000010u);
    EXPECT_EQ(io.dma_next_dest[1], 0x040000A0u);
    EXPECT_EQ(io.dma_words[1], 4u);
    EXPECT_EQ(io.dma_steal_cycles, 10u);
    EXPECT_EQ(io.if_reg(), irq::kDma0 << 1);
    EXPECT_EQ(cnt_h(1) & kEnable, kEnable);
    io.run_sound_fifo_dma(1);
    EXPECT_EQ(bus.writes.back().value, 0x107u);
}

TEST_F(DmaFixture, FifoRefillSourceControl) {
    struct Case {
        u16 control;
        std::vector<u32> values;
        u32 next;
    };
    const Case cases[] = {
        {kSrcFixed, {0x104, 0x104, 0x104, 0x104}, 0x02000010},
        {kSrcDec, {0x104, 0x103, 0x102, 0x101}, 0x02000000},
        {kSrc3, {0x104, 0x105, 0x106, 0x107}, 0x02000020},
    };
    for (u32 i = 0; i < 8; ++i) bus.poke32(0x02000000 + 4 * i, 0x100 + i);
    for (const Case& c : cases) {
        bus.writes.clear();
        io.write16(base(2) + 10, 0);
        io.write32(base(2), 0x02000010);
        io.write32(base(2) + 4, 0x040000A4);
        io.write16(base(2) + 10, kEnable | kSpecial | kWords | kDstReload | c.control);
        io.run_sound_fifo_dma(2);
        std::vector<u32> values;
        for (const Write& w : bus.writes) {
            EXPECT_EQ(w.address, 0x040000A4u);
            values.push_back(w.value);
        }
        EXPECT_EQ(values, c.values) << std::hex << c.control;
        EXPECT_EQ(io.dma_next_source[2], c.next) << std::hex << c.control;
    }
}

TEST_F(DmaFixture, FifoRefillNeedsTimingThreeAndWords) {
    io.write32(base(1), 0x02000000);
    io.write32(base(1) + 4, 0x040000A0);
    io.write16(base(1) + 10, kEnable | kHBlank | kWords | kRepeat);
    io.run_sound_fifo_dma(1);
    io.write16(base(1) + 10, 0);
    io.write16(base(1) + 10, kEnable | kSpecial | kRepeat);
    io.run_sound_fifo_dma(1);
    EXPECT_TRUE(bus.writes.empty());
    EXPECT_EQ(io.dma_runs[1], 0u);
}

TEST(GbaDma, RamImplementationText) { EXPECT_STREQ(dma_ram_implementation(), "LLE (per-unit DMA bus service)"); }

// The watch switch is read once per process: checked in a child.
TEST(GbaDmaWatch, LogsEveryUnitWrittenToTheWatchedAddress) {
    if (kvtest::in_child()) {
        GbaIo io;
        kvtest::RecordingBus bus;
        io.dma_bus = &bus;
        for (u32 i = 0; i < 4; ++i) bus.poke16(0x02000000 + 2 * i, static_cast<u16>(0x10 + i));
        io.write32(0x0B0, 0x02000000);
        io.write32(0x0B4, 0x06000000);
        io.write16(0x0B8, 4);
        io.write16(0x0BA, kEnable | kDstFixed);
        // A timed transfer that only passes the address once.
        io.write32(0x0BC, 0x02000000);
        io.write32(0x0C0, 0x05FFFFFE);
        io.write16(0x0C4, 2);
        io.write16(0x0C6, kEnable | kHBlank);
        io.run_timed_dma(2);
        return;
    }
    const kvtest::ChildResult r =
        kvtest::run_test_in_child("GbaDmaWatch.LogsEveryUnitWrittenToTheWatchedAddress",
                                  {{"KORVANE_DMA_WATCH_ADDR", "0x06000000zz"}});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    std::string expected;
    for (int i = 0; i < 4; ++i) {
        expected += "[dma-watch] ch=0 dad=0x06000000 (hit 0x06000000) src=0x0200000" + std::to_string(2 * i) +
                    " val=0x0000001" + std::to_string(i) + " size=2 word=" + std::to_string(i) +
                    "/4 cnt_h=0x8040\n";
    }
    expected += "[dma-watch:timed] mode=2 ch=1 dad=0x06000000 src=0x02000002 val=0x00000011 size=2 word=1/2 "
                "cnt_h=0xA000\n";
    EXPECT_EQ(r.err, expected);
}

TEST(GbaDmaWatch, DecimalAndOctalAddresses) {
    if (kvtest::in_child()) {
        GbaIo io;
        kvtest::RecordingBus bus;
        io.dma_bus = &bus;
        io.write32(0x0B0, 0x02000000);
        io.write32(0x0B4, 0x00000010);
        io.write16(0x0B8, 1);
        io.write16(0x0BA, kEnable);
        return;
    }
    for (const char* text : {"16", "020"}) {
        const kvtest::ChildResult r =
            kvtest::run_test_in_child("GbaDmaWatch.DecimalAndOctalAddresses", {{"KORVANE_DMA_WATCH_ADDR", text}});
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_NE(r.err.find("[dma-watch] ch=0 dad=0x00000010 (hit 0x00000010)"), std::string::npos) << text;
    }
    const kvtest::ChildResult unset = kvtest::run_test_in_child("GbaDmaWatch.DecimalAndOctalAddresses", {});
    EXPECT_EQ(unset.err, "");
}

}  // namespace
}  // namespace gba
