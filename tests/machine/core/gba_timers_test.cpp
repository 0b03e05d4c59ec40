// Timers: prescaler remainder, reload on start, cascade, overflow interrupts,
// the look-ahead, and the Direct Sound FIFO clocking with its DMA refills.
#include "machine/core/gba_timers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "machine/audio/gba_audio.h"
#include "machine/core/gba_io.h"
#include "tests/machine/core/gba_io_test_bus.h"

namespace gba {
namespace {

constexpr u32 kTm0CntL = 0x100;
constexpr u32 kTm0CntH = 0x102;
constexpr u32 kTm1CntL = 0x104;
constexpr u32 kTm1CntH = 0x106;

u16 counter_bytes(const GbaIo& io, int t) { return io.reg16(0x100 + 4 * static_cast<u32>(t)); }

TEST(GbaTimers, PrescalerRemainderCarriesAcrossTicksAndOverflowReloads) {
    GbaIo io;
    io.write16(kTm0CntL, 0xFF00);
    io.write16(kTm0CntH, 0x00C1);  // enable, IRQ, prescaler 64
    io.tick_timers(64 * 256 - 1);
    EXPECT_EQ(io.timer_cnt[0], 0xFFFF);
    EXPECT_EQ(io.timer_acc[0], 63u);
    EXPECT_EQ(counter_bytes(io, 0), 0xFFFF);
    EXPECT_EQ(io.if_reg(), 0);
    io.tick_timers(1);
    EXPECT_EQ(io.timer_cnt[0], 0xFF00);
    EXPECT_EQ(io.timer_acc[0], 0u);
    EXPECT_EQ(io.if_reg(), irq::kTimer0);
}

TEST(GbaTimers, OverflowWithoutInterruptEnableRaisesNothing) {
    GbaIo io;
    io.write16(kTm0CntL, 0xFFFF);
    io.write16(kTm0CntH, 0x0080);
    io.tick_timers(10);
    EXPECT_EQ(io.if_reg(), 0);
    EXPECT_EQ(io.timer_cnt[0], 0xFFFF);
}

TEST(GbaTimers, CountUpTimerCountsOverflowsOfTheTimerBelow) {
    GbaIo io;
    io.write16(kTm0CntL, 0xFFFF);
    io.write16(kTm0CntH, 0x0080);  // prescaler 1: overflows every cycle
    io.write16(kTm1CntL, 0xFFFE);
    io.write16(kTm1CntH, 0x00C4);  // count-up, IRQ
    io.tick_timers(3);
    EXPECT_EQ(io.timer_cnt[1], 0xFFFF);  // FFFE -> FFFF -> (overflow) FFFE -> FFFF
    EXPECT_EQ(io.if_reg(), irq::kTimer0 << 1);
    EXPECT_EQ(io.timer_acc[1], 0u);
}

TEST(GbaTimers, EveryOverflowOfOneTickReachesTheCascade) {
    GbaIo io;
    io.write16(kTm0CntL, 0xFFFF);
    io.write16(kTm0CntH, 0x0080);
    io.write16(kTm1CntL, 0x0000);
    io.write16(kTm1CntH, 0x0084);
    io.tick_timers(5);
    EXPECT_EQ(io.timer_cnt[0], 0xFFFF);
    EXPECT_EQ(io.timer_cnt[1], 5);
}

TEST(GbaTimers, CountUpBitIsIgnoredOnTimerZero) {
    GbaIo io;
    io.write16(kTm0CntH, 0x0084);
    io.tick_timers(7);
    EXPECT_EQ(io.timer_cnt[0], 7);
}

TEST(GbaTimers, ReloadWriteLeavesTheRunningCounterAlone) {
    GbaIo io;
    io.write16(kTm0CntL, 0x1000);
    io.write16(kTm0CntH, 0x0080);
    io.tick_timers(0x10);
    io.write16(kTm0CntL, 0x8000);
    EXPECT_EQ(io.timer_rld[0], 0x8000);
    EXPECT_EQ(io.timer_cnt[0], 0x1010);
    io.tick_timers(1);
    EXPECT_EQ(counter_bytes(io, 0), 0x1011);
    io.tick_timers(0x10000 - 0x1011);
    EXPECT_EQ(io.timer_cnt[0], 0x8000);  // the new reload took effect at the overflow
}

TEST(GbaTimers, StoppingFreezesAndRestartingReloadsWithRemainderZero) {
    GbaIo io;
    io.write16(kTm0CntL, 0x0100);
    io.write16(kTm0CntH, 0x0081);  // prescaler 64
    io.tick_timers(64 * 3 + 10);
    io.write16(kTm0CntH, 0x0001);  // stop
    io.tick_timers(1000);
    EXPECT_EQ(io.timer_cnt[0], 0x0103);
    EXPECT_EQ(io.timer_acc[0], 10u);
    io.write16(kTm0CntH, 0x0081);  // start again
    EXPECT_EQ(io.timer_cnt[0], 0x0100);
    EXPECT_EQ(io.timer_acc[0], 0u);
    EXPECT_EQ(counter_bytes(io, 0), 0x0100);
    // Rewriting the control of a running timer does not reload it.
    io.tick_timers(64);
    io.write16(kTm0CntH, 0x0081);
    EXPECT_EQ(io.timer_cnt[0], 0x0101);
}

TEST(GbaTimers, ControlByteWriteStartsTheTimer) {
    GbaIo io;
    io.write16(kTm0CntL, 0xABCD);
    io.write8(kTm0CntH, 0x80);
    EXPECT_EQ(io.timer_ctl[0], 0x0080);
    EXPECT_EQ(io.timer_cnt[0], 0xABCD);
    io.tick_timers(2);
    EXPECT_EQ(io.timer_cnt[0], 0xABCF);
    // The high byte merges with the stored low byte: no second start.
    io.write8(kTm0CntH + 1, 0x12);
    EXPECT_EQ(io.timer_ctl[0], 0x1280);
    EXPECT_EQ(io.timer_cnt[0], 0xABCF);
}

TEST(GbaTimers, WordWriteSetsReloadBeforeStarting) {
    GbaIo io;
    io.write32(kTm0CntL, 0x00C0FF00);
    EXPECT_EQ(io.timer_rld[0], 0xFF00);
    EXPECT_EQ(io.timer_cnt[0], 0xFF00);
    EXPECT_EQ(io.timer_ctl[0], 0x00C0);
    EXPECT_EQ(io.read16(kTm0CntL), 0xFF00);
}

TEST(GbaTimers, HalfwordReadOfCounterRegisterSeesTheCounter) {
    GbaIo io;
    io.write16(kTm0CntL, 0x0010);
    io.write16(kTm0CntH, 0x0080);
    io.tick_timers(5);
    io.write16(kTm0CntL, 0x4444);
    EXPECT_EQ(io.read16(kTm0CntL), 0x0015);
}

TEST(GbaTimers, LookAheadToTheNextOverflow) {
    GbaIo io;
    EXPECT_EQ(io.cycles_until_next_timer_event(), 0xFFFFFFFFu);

    io.write16(kTm0CntL, 0xFFFF);
    io.write16(kTm0CntH, 0x0083);  // prescaler 1024
    io.tick_timers(1000);
    EXPECT_EQ(io.cycles_until_next_timer_event(), 24u);

    // The earliest of several; count-up timers are not looked at.
    io.write16(kTm1CntL, 0xFFF0);
    io.write16(kTm1CntH, 0x0080);  // 16 cycles
    EXPECT_EQ(io.cycles_until_next_timer_event(), 16u);
    io.write16(kTm1CntH, 0x0084);
    io.write16(kTm1CntH, 0x0000);
    io.write16(kTm1CntH, 0x0084);
    EXPECT_EQ(io.cycles_until_next_timer_event(), 24u);

    // A full period at the largest prescaler still fits.
    GbaIo fresh;
    fresh.write16(0x10C, 0x0000);
    fresh.write16(0x10E, 0x0083);
    EXPECT_EQ(fresh.cycles_until_next_timer_event(), 0x10000u * 1024);
}

// The kept look-ahead against the one computed from the timer state, and the
// advance short of it against the general advance, over a seeded run of
// control and reload writes (every prescaler, count-up, stops, a prescaler
// lowered under a running remainder) and ticks of every size around the
// overflows.
// The counters foretold short of the look-ahead (what a timer-polling loop
// will read) are checked against the general advance too.
TEST(GbaTimers, KeptLookAheadAndShortAdvanceMatchTheGeneralPath) {
    GbaIo kept;
    GbaIo general;
    u32 seed = 0x2545F491u;
    auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return seed;
    };
    auto same_state = [](const GbaIo& a, const GbaIo& b) {
        for (int t = 0; t < 4; ++t) {
            if (a.timer_cnt[t] != b.timer_cnt[t] || a.timer_acc[t] != b.timer_acc[t] ||
                a.timer_ctl[t] != b.timer_ctl[t])
                return false;
        }
        return std::equal(std::begin(a.regs), std::end(a.regs), std::begin(b.regs));
    };
    for (int step = 0; step < 20000; ++step) {
        const u32 r = next();
        const u32 t = r & 3;
        switch ((r >> 2) % 8) {
            case 0: {  // control: enable mostly, any prescaler, count-up and IRQ at random
                const u16 control = static_cast<u16>((r >> 8) & 0xC7) | ((r & 0x30000) != 0 ? kTimerEnable : 0);
                kept.write16(kTm0CntH + 4 * t, control);
                general.write16(kTm0CntH + 4 * t, control);
                break;
            }
            case 1: {  // reload, often close to the top
                const u16 reload = static_cast<u16>((r & 0x100000) != 0 ? 0xFFF0 | (r >> 8) : r >> 8);
                kept.write16(kTm0CntL + 4 * t, reload);
                general.write16(kTm0CntL + 4 * t, reload);
                break;
            }
            default: {  // a tick: short of the look-ahead, up to it, or past it
                const u32 ahead = kept.cycles_until_next_timer_event();
                const u32 choice = (r >> 8) & 3;
                u32 n = (r >> 10) % 3000 + 1;
                if (ahead != 0xFFFFFFFFu && choice == 0) n = ahead > 1 ? ahead - 1 : 1;
                if (ahead != 0xFFFFFFFFu && choice == 1) n = ahead;
                // Short of the look-ahead, the counters foretold (what TMxCNT_L will
                // read) are those the advance leaves.
                GbaIo::TimerCount foretold[4] = {};
                for (int i = 0; i < 4; ++i) foretold[i] = kept.timer_count_after(i, n);
                kept.tick_timers(n);
                general.timer_ahead = 0;  // takes the general advance
                general.tick_timers(n);
                for (int i = 0; n < ahead && i < 4; ++i) {
                    ASSERT_EQ(foretold[i].counter, general.timer_cnt[i]) << "step " << step << " timer " << i;
                    ASSERT_EQ(foretold[i].remainder, general.timer_acc[i]) << "step " << step << " timer " << i;
                }
                break;
            }
        }
        const u32 held = kept.cycles_until_next_timer_event();
        const u8 enabled = kept.timers_enabled;
        const u8 counting = kept.timers_counting;
        kept.refresh_timer_ahead();
        ASSERT_EQ(held, kept.cycles_until_next_timer_event()) << "step " << step;
        ASSERT_EQ(enabled, kept.timers_enabled) << "step " << step;
        ASSERT_EQ(counting, kept.timers_counting) << "step " << step;
        ASSERT_TRUE(same_state(kept, general)) << "step " << step;
        ASSERT_EQ(kept.if_reg(), general.if_reg()) << "step " << step;
    }
}

// --- Direct Sound -------------------------------------------------------

class TimerSoundFixture : public ::testing::Test {
protected:
    TimerSoundFixture() : audio(std::make_unique<GbaAudio>()) {
        io.audio = audio.get();
        io.dma_bus = &bus;
        bus.io = [this](u32 offset, u32 value, u8 width) {
            ASSERT_EQ(width, 4);
            audio->write_io32(offset, value);
        };
    }

    void fill_fifo_a(int words) {
        for (int i = 0; i < words; ++i) audio->write_io32(0x0A0, 0x01010101u * static_cast<u32>(i + 1));
    }

    // Channel 1 set for FIFO A refills from `source`: 32-bit units, start
    // timing 3, repeat, destination fixed.
    void arm_channel1(u32 source) {
        io.write32(0x0BC, source);      // DMA1SAD
        io.write32(0x0C0, 0x040000A0);  // DMA1DAD: FIFO A
        io.write16(0x0C6, 0xB640);
    }

    GbaIo io;
    std::unique_ptr<GbaAudio> audio;
    kvtest::RecordingBus bus;
};

TEST_F(TimerSoundFixture, LowFifoIsRefilledAfterItsTimerStepsIt) {
    arm_channel1(0x02000000);
    for (u32 i = 0; i < 4; ++i) bus.poke32(0x02000000 + 4 * i, 0xA0A0A0A0u + i);
    fill_fifo_a(3);
    io.write16(kTm0CntL, 0xFFFF);
    io.write16(kTm0CntH, 0x0080);
    io.tick_timers(1);

    EXPECT_EQ(io.dma_runs[1], 1u);
    EXPECT_EQ(io.dma_words[1], 4u);
    ASSERT_EQ(bus.writes.size(), 4u);
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(bus.writes[i], (kvtest::RecordingBus::Write{0x040000A0, 0xA0A0A0A0u + i, 4}));
    }
    // Three words, one taken by the step, four added.
    EXPECT_EQ(audio->fifo_a.count, 6);
    EXPECT_EQ(io.dma_next_source[1], 0x02000010u);
}

TEST_F(TimerSoundFixture, FifoWithFourWordsIsNotRefilled) {
    arm_channel1(0x02000000);
    fill_fifo_a(4);
    io.write16(kTm0CntL, 0xFFFF);
    io.write16(kTm0CntH, 0x0080);
    io.tick_timers(1);
    EXPECT_EQ(io.dma_runs[1], 0u);
    EXPECT_EQ(audio->fifo_a.count, 3);  // stepped all the same
}

TEST_F(TimerSoundFixture, FifoFollowsTheTimerSoundcntHSelects) {
    arm_channel1(0x02000000);
    io.write16(0x082, 0x0400);  // FIFO A on timer 1
    io.write16(kTm0CntL, 0xFFFF);
    io.write16(kTm0CntH, 0x0080);
    io.tick_timers(1);
    EXPECT_EQ(io.dma_runs[1], 0u);

    io.write16(kTm1CntL, 0xFFFF);
    io.write16(kTm1CntH, 0x0080);
    io.tick_timers(1);
    EXPECT_EQ(io.dma_runs[1], 1u);
}

TEST_F(TimerSoundFixture, TimersTwoAndThreeNeverClockSound) {
    arm_channel1(0x02000000);
    io.write16(0x108, 0xFFFF);
    io.write16(0x10A, 0x00C0);
    io.tick_timers(3);
    EXPECT_EQ(io.dma_runs[1], 0u);
    EXPECT_EQ(io.if_reg(), irq::kTimer0 << 2);
}

}  // namespace
}  // namespace gba
