/*
 * Checks how writes to the sound registers turn into the unit's decoded fields, by poking offsets
 * and reading the public state back. Byte writes are the base case; halfword and word writes act
 * as their bytes, low byte at the lowest offset, except at the FIFO ports. Other cases cover side
 * effects: triggers, the master switch, the wave DAC, wave RAM banking and the mixing of slots
 * that have already passed. Apart from the last test, no case advances time, so the power-on event
 * is still pending in them.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "machine/audio/gba_audio.h"

namespace gba {
namespace {

class AudioRegisters : public ::testing::Test {
protected:
    std::unique_ptr<GbaAudio> audio = std::make_unique<GbaAudio>();
};

TEST_F(AudioRegisters, ResetGivesThePowerOnState) {
    GbaAudio& a = *audio;
    EXPECT_EQ(a.ch1.duty, 2);
    // Length counters hold the steps left, so a length field of 0 means the full 64, or 256 for
    // the wave channel.
    EXPECT_EQ(a.ch1.length, 64);
    EXPECT_EQ(a.ch2.duty, 2);
    EXPECT_EQ(a.ch3.length, 256);
    EXPECT_EQ(a.ch4.length, 64);
    EXPECT_EQ(a.ch4.lfsr, 0x7FFF);
    EXPECT_FALSE(a.master_enable);
    EXPECT_EQ(a.psg_volume_left, 7);
    EXPECT_EQ(a.psg_volume_right, 7);
    EXPECT_EQ(a.psg_ratio, 1);
    EXPECT_EQ(a.soundbias, 0x200);
    EXPECT_EQ(a.cycles_per_sample, 512u);
    // A whole event is already accumulated, so even a tick of 0 cycles runs it. The distance to
    // the next event is still reported as 1, not 0.
    EXPECT_EQ(a.cycle_accumulator, 1024u);
    EXPECT_EQ(a.cycles_until_next_shared_event(), 1u);
}

TEST_F(AudioRegisters, EachRegisterByteSetsItsFields) {
    struct Case {
        u32 offset;
        u8 value;
        std::function<bool(const GbaAudio&)> check;
    };
    // Lengths are stored as the maximum minus the field: 0xC5 at 0x62 gives 64 - 5 = 59, and 0x10
    // at 0x72 gives 256 - 16 = 240. The SOUNDBIAS rows also show that a byte write keeps the other
    // half of the power-on 0x200: 0x34 at 0x88 gives 0x234.
    const Case cases[] = {
        {0x60, 0x7D, [](const GbaAudio& a) { return a.ch1.sweep_shift == 5 && a.ch1.sweep_decrease == 1 && a.ch1.sweep_time == 7; }},
        {0x62, 0xC5, [](const GbaAudio& a) { return a.ch1.duty == 3 && a.ch1.length == 59; }},
        {0x63, 0xAB, [](const GbaAudio& a) { return a.ch1.env_step == 3 && a.ch1.env_increase == 1 && a.ch1.env_initial == 10; }},
        {0x64, 0x34, [](const GbaAudio& a) { return a.ch1.frequency == 0x34; }},
        {0x65, 0x45, [](const GbaAudio& a) { return a.ch1.frequency == 0x500 && a.ch1.length_enable == 1 && a.ch1.enabled == 0; }},
        {0x68, 0x40, [](const GbaAudio& a) { return a.ch2.duty == 1 && a.ch2.length == 64; }},
        {0x69, 0x52, [](const GbaAudio& a) { return a.ch2.env_step == 2 && a.ch2.env_increase == 0 && a.ch2.env_initial == 5; }},
        {0x6C, 0xFF, [](const GbaAudio& a) { return a.ch2.frequency == 0xFF; }},
        {0x6D, 0x07, [](const GbaAudio& a) { return a.ch2.frequency == 0x700 && a.ch2.length_enable == 0; }},
        {0x70, 0xE0, [](const GbaAudio& a) { return a.ch3.two_banks == 1 && a.ch3.bank == 1 && a.ch3.dac_on == 1; }},
        {0x72, 0x10, [](const GbaAudio& a) { return a.ch3.length == 240; }},
        {0x73, 0xE0, [](const GbaAudio& a) { return a.ch3.volume_code == 3 && a.ch3.force_75 == 1; }},
        {0x74, 0x99, [](const GbaAudio& a) { return a.ch3.frequency == 0x99; }},
        {0x75, 0x43, [](const GbaAudio& a) { return a.ch3.frequency == 0x300 && a.ch3.length_enable == 1; }},
        {0x78, 0x3F, [](const GbaAudio& a) { return a.ch4.length == 1; }},
        {0x79, 0xF9, [](const GbaAudio& a) { return a.ch4.env_step == 1 && a.ch4.env_increase == 1 && a.ch4.env_initial == 15; }},
        {0x7C, 0xAD, [](const GbaAudio& a) { return a.ch4.ratio == 5 && a.ch4.width7 == 1 && a.ch4.shift == 10; }},
        {0x7D, 0x40, [](const GbaAudio& a) { return a.ch4.length_enable == 1 && a.ch4.enabled == 0; }},
        {0x80, 0x53, [](const GbaAudio& a) { return a.psg_volume_right == 3 && a.psg_volume_left == 5; }},
        {0x81, 0x9A, [](const GbaAudio& a) {
             // right enables = bits 0-3 (0xA: ch2, ch4), left = bits 4-7 (0x9: ch1, ch4)
             return !a.psg_enable[0][1] && a.psg_enable[1][1] && !a.psg_enable[2][1] && a.psg_enable[3][1] &&
                    a.psg_enable[0][0] && !a.psg_enable[1][0] && !a.psg_enable[2][0] && a.psg_enable[3][0];
         }},
        {0x82, 0x0E, [](const GbaAudio& a) { return a.psg_ratio == 2 && a.dsound[0].full_volume && a.dsound[1].full_volume; }},
        {0x83, 0x65, [](const GbaAudio& a) {
             // 0x65 sets bits 0, 2, 5 and 6. Bits 0 to 2 are A's right, left and timer select, and
             // bits 4 to 6 are the same for B.
             return a.dsound[0].right && !a.dsound[0].left && a.dsound[0].timer1 && !a.dsound[1].right &&
                    a.dsound[1].left && a.dsound[1].timer1;
         }},
        {0x84, 0x80, [](const GbaAudio& a) { return a.master_enable; }},
        {0x88, 0x34, [](const GbaAudio& a) { return a.soundbias == 0x234 && a.cycles_per_sample == 512; }},
        {0x89, 0xC0, [](const GbaAudio& a) { return a.soundbias == 0xC000 && a.cycles_per_sample == 64; }},
        {0x89, 0x42, [](const GbaAudio& a) { return a.soundbias == 0x4200 && a.cycles_per_sample == 256; }},
    };
    for (const Case& c : cases) {
        // Each row gets a new unit, so fields left by one write cannot satisfy the check of
        // another.
        GbaAudio a;
        a.write_io8(c.offset, c.value);
        EXPECT_TRUE(c.check(a)) << std::hex << "offset 0x" << c.offset << " value 0x" << int(c.value);
    }
}

TEST_F(AudioRegisters, FrequencyBytesKeepTheOtherHalf) {
    audio->write_io16(0x64, 0x0123);
    EXPECT_EQ(audio->ch1.frequency, 0x123);
    audio->write_io8(0x64, 0xFF);
    EXPECT_EQ(audio->ch1.frequency, 0x1FF);
    // Only the low three bits of this byte reach the frequency, as its bits 8 to 10. Bit 7 is the
    // trigger and is clear here.
    audio->write_io8(0x65, 0x06);
    EXPECT_EQ(audio->ch1.frequency, 0x6FF);
}

TEST_F(AudioRegisters, MasterDisableStopsChannelsButKeepsTheirSettings) {
    GbaAudio& a = *audio;
    a.write_io16(0x84, 0x0080);
    EXPECT_TRUE(a.master_enable);
    a.write_io16(0x62, 0xF080);  // duty 2, envelope initial 15
    a.write_io16(0x64, 0x8400);  // frequency 0x400, trigger
    EXPECT_EQ(a.ch1.enabled, 1);
    a.write_io16(0x84, 0x0000);
    EXPECT_FALSE(a.master_enable);
    EXPECT_EQ(a.ch1.enabled, 0);
    EXPECT_EQ(a.ch1.frequency, 0x400);
    EXPECT_EQ(a.ch1.env_initial, 15);
    // The trigger is accepted with the master switch still off, and it reloads the volume from the
    // kept envelope setting.
    a.write_io8(0x65, 0x84);
    EXPECT_EQ(a.ch1.enabled, 1);
    EXPECT_EQ(a.ch1.volume, 15);
}

TEST_F(AudioRegisters, DacOffStopsTheWaveChannelAndBlocksItsTrigger) {
    GbaAudio& a = *audio;
    a.write_io8(0x70, 0x80);
    a.write_io8(0x75, 0x80);
    EXPECT_EQ(a.ch3.enabled, 1);
    // 0x60 clears only bit 7, the DAC switch; the two bank bits are set and do not keep the
    // channel running.
    a.write_io8(0x70, 0x60);
    EXPECT_EQ(a.ch3.enabled, 0);
    a.write_io8(0x75, 0x80);
    EXPECT_EQ(a.ch3.enabled, 0);
}

// The 32 bytes of wave RAM form two banks of 16, and the 16-byte window at 0x90 reaches the one
// that is not selected.
TEST_F(AudioRegisters, WaveRamWritesGoToTheBankNotPlaying) {
    GbaAudio& a = *audio;
    a.write_io8(0x70, 0x00);  // bank 0 plays
    a.write_io8(0x90, 0xAB);
    EXPECT_EQ(a.wave_ram[16], 0xAB);
    EXPECT_EQ(a.wave_ram[0], 0);
    a.write_io8(0x70, 0x40);  // bank 1 plays
    // With bank 1 selected the window maps to bytes 0 to 15, so 0x9E is index 14 and the high byte
    // goes to 15.
    a.write_io16(0x9E, 0x1234);
    EXPECT_EQ(a.wave_ram[14], 0x34);
    EXPECT_EQ(a.wave_ram[15], 0x12);
}

TEST_F(AudioRegisters, WordWritesSplitIntoBytesExceptTheFifoPorts) {
    GbaAudio& a = *audio;
    // The bytes land as 0x77 at 0x80, 0x11 at 0x81, 0x0F at 0x82 and 0x07 at 0x83. In 0x0F the low
    // two bits give ratio 3 and the next two set full volume for A and B.
    a.write_io32(0x80, 0x070F1177);  // SOUNDCNT_L and SOUNDCNT_H
    EXPECT_EQ(a.psg_volume_right, 7);
    EXPECT_EQ(a.psg_volume_left, 7);
    EXPECT_TRUE(a.psg_enable[0][1] && a.psg_enable[0][0]);
    EXPECT_EQ(a.psg_ratio, 3);
    EXPECT_TRUE(a.dsound[0].right && a.dsound[0].left && a.dsound[0].timer1);
    EXPECT_TRUE(a.dsound[1].full_volume);

    // Only a full 32-bit write pushes a word; bytes and halfwords at the ports leave both queues
    // empty.
    for (u32 off = 0xA0; off < 0xB0; ++off) a.write_io8(off, 0x55);
    a.write_io16(0xA0, 0x1234);
    a.write_io16(0xA4, 0x1234);
    EXPECT_EQ(a.fifo_a.count, 0);
    EXPECT_EQ(a.fifo_b.count, 0);
    a.write_io32(0xA4, 0xDEADBEEF);
    EXPECT_EQ(a.fifo_b.count, 1);
    EXPECT_EQ(a.fifo_b.words[0], 0xDEADBEEFu);
    EXPECT_EQ(a.fifo_a.count, 0);
}

TEST_F(AudioRegisters, WritesMixThePassedSlotsFirstExceptSoundcntH) {
    GbaAudio& a = *audio;
    a.tick(0);    // finish the power-on event
    a.tick(600);  // 32768 Hz: slot 0 has passed, slot 1 is running
    // A tick inside an event mixes nothing by itself; passed slots wait for a register write or
    // the event's end.
    EXPECT_EQ(a.slots_mixed, 0u);
    a.write_io8(0x61, 0xFF);  // unlisted byte: ignored, nothing mixed
    a.write_io8(0x82, 0x02);
    a.write_io8(0x83, 0x33);
    EXPECT_EQ(a.slots_mixed, 0u);
    a.write_io8(0x80, 0x77);
    // Slot 0 must be mixed before the new volume applies, or the write would change sound from
    // before it.
    EXPECT_EQ(a.slots_mixed, 1u);
    a.write_io8(0x81, 0xFF);
    // No time has passed since the last write, so slot 1 is still running and cannot be mixed yet.
    EXPECT_EQ(a.slots_mixed, 1u);
}

}  // namespace
}  // namespace gba
