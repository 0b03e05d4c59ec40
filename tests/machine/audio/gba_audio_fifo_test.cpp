/*
 * Checks the two DirectSound FIFOs of the sound unit from register write to captured sample. Words
 * written at 0xA0 (A) or 0xA4 (B) queue up, an overflow of the selected timer takes the next byte,
 * and that byte fills output slots of the current 1024-cycle event. Time moves only through tick,
 * so the order of tick, write and overflow decides which slot a sample lands in.
 */
#include <gtest/gtest.h>

#include <memory>

#include "machine/audio/gba_audio.h"
#include "tests/support/test_support.h"

namespace gba {
namespace {

class DirectSound : public ::testing::Test {
protected:
    void SetUp() override {
        a.tick(0);  // finish the power-on event: the next event starts at cycle 0
        a.write_io16(0x84, 0x0080);
    }
    // The owner must stay declared before the reference, since members are initialised in
    // declaration order.
    std::unique_ptr<GbaAudio> owner = std::make_unique<GbaAudio>();
    GbaAudio& a = *owner;
};

TEST_F(DirectSound, PushIntoAFullFifoLosesTheOldestWord) {
    // The queue holds eight words, so the ninth push drops word 1 and leaves words 2 to 9.
    for (u32 i = 1; i <= 9; ++i) a.write_io32(0xA0, i);
    EXPECT_EQ(a.fifo_a.count, 8);
    EXPECT_FALSE(a.fifo_needs_dma(0));
    a.timer_overflow(0);
    EXPECT_EQ(a.debug_fifo_state(0).shift_word, 2u >> 8);  // word 2 popped, then shifted
    EXPECT_EQ(a.debug_fifo_state(0).samples[1], 2);

    a.write_io8(0x83, 0x08);  // clear FIFO A's queue
    EXPECT_EQ(a.fifo_a.count, 0);
    EXPECT_EQ(a.fifo_a.read_index, 0);
    EXPECT_EQ(a.fifo_a.write_index, 0);
    EXPECT_EQ(a.fifo_a.bytes_remaining, 3);  // the word being played stays
    EXPECT_TRUE(a.fifo_needs_dma(0));
    EXPECT_TRUE(a.fifo_needs_dma(1));
}

// Three queued words ask for a refill and the fourth ends the request.
TEST_F(DirectSound, NeedsDmaBelowFourWords) {
    for (int i = 0; i < 3; ++i) a.write_io32(0xA4, 0);
    EXPECT_TRUE(a.fifo_needs_dma(1));
    a.write_io32(0xA4, 0);
    EXPECT_FALSE(a.fifo_needs_dma(1));
    EXPECT_FALSE(a.fifo_needs_dma(7));  // any index but 0 means B
}

TEST_F(DirectSound, BytesPlayLowFirstThenAnEmptyQueuePlaysZero) {
    a.write_io32(0xA0, 0x80FF7F01);
    // The bytes leave as 0x01, 0x7F, 0xFF and 0x80, read as signed values; the last two steps find
    // nothing queued.
    const int expected[] = {1, 127, -1, -128, 0, 0};
    for (int s : expected) {
        a.timer_overflow(0);
        EXPECT_EQ(a.fifo_a.slot_samples[1], s);
    }
}

TEST_F(DirectSound, TimerSelectDecidesWhichFifoSteps) {
    a.write_io32(0xA0, 0x11);
    a.write_io32(0xA4, 0x22);
    a.write_io8(0x83, 0x40);  // B follows timer 1, A timer 0
    // Timers 2 and 3 drive neither FIFO, whatever the select bits say.
    a.timer_overflow(2);
    a.timer_overflow(3);
    EXPECT_EQ(a.fifo_a.count, 1);
    EXPECT_EQ(a.fifo_b.count, 1);
    a.timer_overflow(1);
    EXPECT_EQ(a.fifo_a.count, 1);
    EXPECT_EQ(a.fifo_b.count, 0);
    a.timer_overflow(0);
    EXPECT_EQ(a.fifo_a.count, 0);
}

TEST_F(DirectSound, StepFillsTheRunningSlotAndLaterOnesAndHoldsAcrossEvents) {
    a.write_io8(0x82, 0x04);  // A full volume
    a.write_io8(0x83, 0x02);  // A left
    a.write_io32(0xA0, 0x00000301);
    a.tick(600);              // 32768 Hz: slot 1 is running
    a.timer_overflow(0);      // sample 1 into slot 1 only
    EXPECT_EQ(a.fifo_a.slot_samples[0], 0);
    EXPECT_EQ(a.fifo_a.slot_samples[1], 1);
    a.timer_overflow(0);      // sample 3 overwrites slot 1
    a.tick(424);              // the event ends
    for (i8 s : a.fifo_a.slot_samples) EXPECT_EQ(s, 3);

    GbaAudio::CapSample cap[2];
    u64 first = 0;
    // The power-on event produced frames 0 and 1, so this event's two slots are frames 2 and 3.
    ASSERT_EQ(a.query_capture(2, 2, cap, first), 2u);
    EXPECT_EQ(first, 2u);
    EXPECT_EQ(cap[0].fifo_a, 0);
    EXPECT_EQ(cap[1].fifo_a, 3);
    // Left is 3 x 4 x 48 = 576 and right is 0, so the mono average is 288.
    EXPECT_EQ(cap[1].mono, 3 * 4 * 48 / 2);
}

TEST_F(DirectSound, FirstSlotDependsOnTheTimeLeftInTheEvent) {
    // 64 cycles a slot, 16 slots.
    struct Case {
        u32 at;
        int first;
    };
    // The first slot is the cycle divided by 64, rounded down: 1000 / 64 gives 15.
    const Case cases[] = {{0, 0}, {63, 0}, {64, 1}, {1000, 15}, {1023, 15}};
    for (const Case& c : cases) {
        GbaAudio b;
        b.tick(0);
        b.update_soundbias(0xC000);
        b.tick(c.at);
        b.write_io32(0xA0, 0x7F);
        b.timer_overflow(0);
        for (int s = 0; s < 16; ++s) EXPECT_EQ(b.fifo_a.slot_samples[s], s >= c.first ? 0x7F : 0) << c.at << " slot " << s;
    }
}

TEST(DirectSoundTrace, RecordsEveryStepWhenSwitchedOn) {
    // The parent run only relaunches this test with the variable set and checks the exit code; the
    // checks below run in the child.
    if (!kvtest::in_child()) {
        kvtest::ChildResult r = kvtest::run_test_in_child("DirectSoundTrace.RecordsEveryStepWhenSwitchedOn",
                                                          {{"KORVANE_AUDIO_FIFO_TRACE", "1"}});
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        return;
    }
    auto owner = std::make_unique<GbaAudio>();
    GbaAudio& a = *owner;
    EXPECT_TRUE(GbaAudio::debug_fifo_trace_enabled());
    EXPECT_EQ(a.debug_trace_entry(0).base, 0u);
    a.tick(0);
    a.tick(600);
    a.write_io32(0xA4, 0x0000FE00);
    a.write_io8(0x83, 0x40);  // B follows timer 1
    a.timer_overflow(0);      // A: empty, plays 0
    a.timer_overflow(0);
    ASSERT_EQ(a.trace_count, 2u);
    GbaAudio::FifoTraceEntry e = a.debug_trace_entry(0);
    EXPECT_EQ(e.base, 2u);
    EXPECT_EQ(e.fifo, 0);
    EXPECT_EQ(e.until, 424u);
    EXPECT_EQ(e.start, 1u);
    EXPECT_EQ(e.slots, 2u);
    EXPECT_EQ(e.count, 0);
    EXPECT_EQ(e.remaining, 0);
    // With the two earlier steps this makes 1032, but the count stops at 1024 entries.
    for (int i = 0; i < 1030; ++i) a.timer_overflow(0);
    EXPECT_EQ(a.trace_count, 1024u);
    a.write_io8(0x83, 0x00);  // B on timer 0 as well: steps after A
    a.timer_overflow(0);
    // Index 1023 is the newest entry, so a full trace gives up old entries for new ones.
    GbaAudio::FifoTraceEntry last = a.debug_trace_entry(1023);
    EXPECT_EQ(last.fifo, 1);
    EXPECT_EQ(last.count, 0);
    // The entry is taken after the word is popped but before its first byte is used up, hence 4
    // and not 3.
    EXPECT_EQ(last.remaining, 4);
    EXPECT_EQ(last.sample, 0);
    EXPECT_EQ(a.debug_trace_entry(1024).base, 0u);
}

}  // namespace
}  // namespace gba
