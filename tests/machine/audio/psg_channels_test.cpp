/*
 * Drives the square, noise and wave channels through trigger and step calls and compares the
 * signed sample p, and in places the integrated value q, with hand-worked numbers. Most waveform
 * tests pick a period P equal to the slot length K, so a channel moves exactly one step per slot
 * and each sample can be predicted. The channel advances before p is taken, so expected values
 * begin one step after the trigger state. Envelope, length and sweep are checked on both sides of
 * a tick: one slot short of the interval, then the slot that completes it.
 */
#include "machine/audio/psg_channels.h"

#include <gtest/gtest.h>

#include <string>

namespace gba {
namespace {

// A slot is 512 cycles at 32768 slots a second, 16777216 cycles in all. The noise test's {256,
// 65536} has the same product, so it describes the same clock cut into slots half as long.
constexpr SlotClock k32768{512, 32768};

// The fields are set before the trigger because it starts the channel with its volume at
// env_initial. Tests change envelope, length and sweep settings afterwards, on the running
// channel.
SquareChannel running_square(u16 frequency, u8 duty, u8 volume) {
    SquareChannel ch;
    ch.frequency = frequency;
    ch.duty = duty;
    ch.env_initial = volume;
    ch.length = 64;
    square_trigger(ch, true);
    return ch;
}

TEST(NoiseLfsr, FirstSixtyFourOutputsMatchTheHardwareSequence) {
    struct Case {
        bool width7;
        const char* golden;
    };
    // Each output is the low bit after a step, so bit 0 of the all-ones seed is never seen. The
    // first zero fed back enters at bit 14 and shows up at output 15, after 14 ones; in 7-bit mode
    // it also enters at bit 6 and shows up at output 7, after six ones.
    const Case cases[] = {
        {false, "1111111111111100000000000000100000000000001100000000000010100000"},
        {true, "1111110000001000001100001010001111001000101100111010100111110100"},
    };
    for (const Case& c : cases) {
        u16 lfsr = 0x7FFF;
        std::string bits;
        for (int i = 0; i < 64; ++i) {
            lfsr = noise_lfsr_step(lfsr, c.width7);
            bits += (lfsr & 1) ? '1' : '0';
        }
        EXPECT_EQ(bits, c.golden) << "width7=" << c.width7;
    }
}

TEST(NoiseChannel, SignFollowsTheShiftRegisterOnceAStepPerSlot) {
    // ratio 4, shift 0: P = 64 << 2 = 256 cycles; with K = 256 one step a slot.
    NoiseChannel ch;
    ch.ratio = 4;
    ch.env_initial = 9;
    noise_trigger(ch);
    u16 lfsr = 0x7FFF;
    for (int i = 0; i < 40; ++i) {
        lfsr = noise_lfsr_step(lfsr, false);
        PsgSample s = noise_step(ch, {256, 65536}, false);
        // A set low bit gives the negative level, so the output swings between -9 and 9 and never
        // rests at 0.
        EXPECT_EQ(s.p, (lfsr & 1) ? -9 : 9) << i;
    }
}

TEST(SquareChannel, DutyPatternsPlayOneStepPerSlot) {
    // P = (2048 - 2016) x 16 = 512 = K: the phase advances once a slot, before p.
    for (u8 duty = 0; duty < 4; ++duty) {
        SquareChannel ch = running_square(2016, duty, 15);
        // Sixteen slots play the eight-step pattern twice, which also covers the wrap from phase 7
        // to phase 0.
        for (int slot = 0; slot < 16; ++slot) {
            PsgSample s = square_step(ch, false, k32768, false);
            int phase = (slot + 1) & 7;
            EXPECT_EQ(s.p, kDutyPatterns[duty][phase] ? 15 : -15) << "duty " << int(duty) << " slot " << slot;
        }
    }
}

TEST(SquareChannel, IntegratedValueAveragesTheEdgesInsideTheSlot) {
    // P = 768: slot 0 has no edge, slot 1 an edge in its middle (high -> low).
    SquareChannel ch = running_square(2000, 2, 15);
    PsgSample first = square_step(ch, false, k32768, true);
    EXPECT_EQ(first.p, 15);
    // q weighs the level by time, with 64 units to a slot. A full slot at 15 gives 960; the next
    // slot has its edge at cycle 768, halfway through 512 to 1024, so 15 * 32 - 15 * 32 = 0.
    EXPECT_EQ(first.q, 15 * 64);
    PsgSample second = square_step(ch, false, k32768, true);
    EXPECT_EQ(second.p, -15);
    EXPECT_EQ(second.q, 0);
    // Unsmoothed slots do not integrate.
    EXPECT_EQ(square_step(ch, false, k32768, false).q, 0);
}

TEST(SquareChannel, TimeBasesCountSlotsAt32768Hz) {
    // Envelope: every 512 x env_step slots.
    SquareChannel env = running_square(0, 2, 10);
    env.env_step = 2;
    for (int i = 0; i < 1023; ++i) square_step(env, false, k32768, false);
    EXPECT_EQ(env.volume, 10);
    square_step(env, false, k32768, false);
    EXPECT_EQ(env.volume, 9);

    // Length: one tick every 128 slots; 2 ticks stop a length of 2.
    SquareChannel len = running_square(0, 2, 10);
    len.length = 2;
    len.length_enable = 1;
    for (int i = 0; i < 255; ++i) EXPECT_NE(square_step(len, false, k32768, false).p, 0);
    // The length tick is handled before the sample is made, so slot 256 is already silent rather
    // than the one after it.
    EXPECT_EQ(square_step(len, false, k32768, false).p, 0);
    EXPECT_EQ(len.enabled, 0);

    // Sweep: every 256 x sweep_time slots, frequency += frequency >> shift.
    SquareChannel sweep = running_square(100, 2, 10);
    sweep.sweep_time = 3;
    sweep.sweep_shift = 1;
    for (int i = 0; i < 767; ++i) square_step(sweep, true, k32768, false);
    EXPECT_EQ(sweep.frequency, 100);
    square_step(sweep, true, k32768, false);
    // 100 + (100 >> 1) = 150. The decreasing sweep below starts from this stored result: 150 -
    // (150 >> 1) = 75.
    EXPECT_EQ(sweep.frequency, 150);
    sweep.sweep_decrease = 1;
    for (int i = 0; i < 768; ++i) square_step(sweep, true, k32768, false);
    EXPECT_EQ(sweep.frequency, 75);
}

// With shift 0 the first sweep step asks for 1024 + 1024 = 2048, one past the 11-bit maximum of
// 2047. The channel stops in that same slot and the frequency register keeps its old value.
TEST(SquareChannel, SweepOverflowStopsTheChannelAtTheFirstStep) {
    SquareChannel ch = running_square(1024, 2, 10);
    ch.sweep_time = 1;
    ch.sweep_shift = 0;
    for (int i = 0; i < 255; ++i) ASSERT_NE(square_step(ch, true, k32768, false).p, 0);
    EXPECT_EQ(square_step(ch, true, k32768, false).p, 0);
    EXPECT_EQ(ch.enabled, 0);
    EXPECT_EQ(ch.frequency, 1024);
}

TEST(SquareChannel, TriggerWithSilentFallingEnvelopeStaysOff) {
    SquareChannel ch;
    ch.env_initial = 0;
    ch.env_increase = 0;
    square_trigger(ch, false);
    EXPECT_EQ(ch.enabled, 0);
    // The length is loaded even though the channel stays off.
    EXPECT_EQ(ch.length, 64);
    ch.env_increase = 1;
    square_trigger(ch, false);
    EXPECT_EQ(ch.enabled, 1);
}

TEST(WaveChannel, PlaysNibblesHighFirstWithTheVolumeTable) {
    u8 wave_ram[32] = {};
    wave_ram[0] = 0xF0;  // samples 15, 0
    wave_ram[1] = 0x8C;  // samples 8, 12
    struct Case {
        u8 volume_code;
        u8 force_75;
        int expected[4];  // positions 1..4 (the position advances before p)
    };
    // A nibble n plays as 2n - 15, so the samples 0, 8, 12, 0 at positions 1 to 4 become -15, 1,
    // 9, -15. Codes 2 and 3 halve and quarter that, and force_75 takes three quarters even with
    // code 0. Fractions are cut toward zero: -15 * 3 / 4 gives -11 and 1 / 2 gives 0.
    const Case cases[] = {
        {0, 0, {0, 0, 0, 0}},
        {1, 0, {-15, 1, 9, -15}},
        {2, 0, {-7, 0, 4, -7}},
        {3, 0, {-3, 0, 2, -3}},
        {0, 1, {-11, 0, 6, -11}},
    };
    for (const Case& c : cases) {
        WaveChannel ch;
        ch.dac_on = 1;
        ch.frequency = 1984;  // P = 64 x 8 = 512 = K: one position a slot
        ch.volume_code = c.volume_code;
        ch.force_75 = c.force_75;
        wave_trigger(ch);
        for (int i = 0; i < 4; ++i) {
            PsgSample s = wave_step(ch, wave_ram, k32768);
            EXPECT_EQ(s.p, c.expected[i]) << "code " << int(c.volume_code) << " force " << int(c.force_75) << " i " << i;
            EXPECT_EQ(s.q, s.p * 64);
        }
    }
}

TEST(WaveChannel, SecondBankAndTwoBankLoop) {
    u8 wave_ram[32] = {};
    wave_ram[16] = 0xF0;
    WaveChannel ch;
    ch.dac_on = 1;
    ch.bank = 1;
    ch.volume_code = 1;
    ch.frequency = 1984;
    wave_trigger(ch);
    ch.position = 63;  // one-bank mode wraps modulo 32
    ch.two_banks = 0;
    EXPECT_EQ(wave_step(ch, wave_ram, k32768).p, 15);  // position 0 of bank 1: byte 16 high nibble
    EXPECT_EQ(ch.position, 0);
    // With both banks joined the position runs to 63 before it wraps, so 62 must step to 63 and
    // not fold back into 32 positions.
    ch.two_banks = 1;
    ch.position = 62;
    wave_step(ch, wave_ram, k32768);
    EXPECT_EQ(ch.position, 63);
    wave_step(ch, wave_ram, k32768);
    EXPECT_EQ(ch.position, 0);
}

TEST(WaveChannel, TriggerNeedsTheDac) {
    WaveChannel ch;
    wave_trigger(ch);
    EXPECT_EQ(ch.enabled, 0);
    ch.dac_on = 1;
    wave_trigger(ch);
    EXPECT_EQ(ch.enabled, 1);
    EXPECT_EQ(ch.length, 256);
}

}  // namespace
}  // namespace gba
