// Sound unit: construction, reset and the register interface.
#include "machine/audio/gba_audio.h"

#include <algorithm>
#include <cstring>

namespace gba {

GbaAudio::GbaAudio()
    : ring_frames(kRingFrames), ring_tags(kRingFrames, 0), capture(kCaptureEntries) {
    reset();
}

GbaAudio::~GbaAudio() = default;

void GbaAudio::reset() {
    ch1 = SquareChannel{};
    ch1.duty = 2;
    ch1.length = 64;
    ch2 = SquareChannel{};
    ch2.duty = 2;
    ch2.length = 64;
    ch3 = WaveChannel{};
    ch3.length = 256;
    ch4 = NoiseChannel{};
    ch4.length = 64;
    ch4.lfsr = 0x7FFF;
    std::memset(wave_ram, 0, sizeof wave_ram);
    master_enable = false;
    psg_volume_left = 7;
    psg_volume_right = 7;
    std::memset(psg_enable, 0, sizeof psg_enable);
    psg_ratio = 1;
    fifo_reset(fifo_a);
    fifo_reset(fifo_b);
    dsound[0] = DirectRoute{};
    dsound[1] = DirectRoute{};
    update_soundbias(0x200);

    // Time base and output: the first tick, even of 0 cycles, ends an event.
    cycle_accumulator = kEventCycles;
    ring_write = 0;
    ring_read = 0;
    samples_generated = 0;
    std::fill(ring_frames.begin(), ring_frames.end(), StereoFrame{});
    for (StereoFrame& f : slot_frames) f = StereoFrame{};
    slots_mixed = 0;
    trace_write = 0;
    trace_count = 0;
    psg_lp_left = PsgLowPass{};
    psg_lp_right = PsgLowPass{};
}

void GbaAudio::update_soundbias(u16 value) {
    soundbias = value;
    cycles_per_sample = 512u >> (value >> 14);
}

void GbaAudio::ch1_trigger() { square_trigger(ch1, true); }
void GbaAudio::ch2_trigger() { square_trigger(ch2, false); }
void GbaAudio::ch3_trigger() { wave_trigger(ch3); }
void GbaAudio::ch4_trigger() { noise_trigger(ch4); }

namespace {

void set_envelope(u8 value, u8& env_step, u8& env_increase, u8& env_initial) {
    env_step = value & 7;
    env_increase = (value >> 3) & 1;
    env_initial = value >> 4;
}

void set_frequency_low(u16& frequency, u8 value) {
    frequency = static_cast<u16>((frequency & 0x700) | value);
}

void set_frequency_high(u16& frequency, u8 value) {
    frequency = static_cast<u16>((frequency & 0xFF) | (value & 7) << 8);
}

// Offsets that change the mix and therefore bring it up to date first.
bool is_mixing_register(u32 offset) {
    switch (offset) {
        case 0x60: case 0x62: case 0x63: case 0x64: case 0x65:
        case 0x68: case 0x69: case 0x6C: case 0x6D:
        case 0x70: case 0x72: case 0x73: case 0x74: case 0x75:
        case 0x78: case 0x79: case 0x7C: case 0x7D:
        case 0x80: case 0x81: case 0x84: case 0x88: case 0x89:
            return true;
        default:
            return offset >= 0x90 && offset <= 0x9F;
    }
}

}  // namespace

void GbaAudio::write_io8(u32 offset, u8 value) {
    if (is_mixing_register(offset)) sample_until_current_time();

    switch (offset) {
        // Channel 1: tone with sweep.
        case 0x60:
            ch1.sweep_shift = value & 7;
            ch1.sweep_decrease = (value >> 3) & 1;
            ch1.sweep_time = (value >> 4) & 7;
            return;
        case 0x62:
            ch1.duty = value >> 6;
            ch1.length = static_cast<u8>(64 - (value & 0x3F));
            return;
        case 0x63: set_envelope(value, ch1.env_step, ch1.env_increase, ch1.env_initial); return;
        case 0x64: set_frequency_low(ch1.frequency, value); return;
        case 0x65:
            set_frequency_high(ch1.frequency, value);
            ch1.length_enable = (value >> 6) & 1;
            if (value & 0x80) ch1_trigger();
            return;

        // Channel 2: tone.
        case 0x68:
            ch2.duty = value >> 6;
            ch2.length = static_cast<u8>(64 - (value & 0x3F));
            return;
        case 0x69: set_envelope(value, ch2.env_step, ch2.env_increase, ch2.env_initial); return;
        case 0x6C: set_frequency_low(ch2.frequency, value); return;
        case 0x6D:
            set_frequency_high(ch2.frequency, value);
            ch2.length_enable = (value >> 6) & 1;
            if (value & 0x80) ch2_trigger();
            return;

        // Channel 3: wave.
        case 0x70:
            ch3.two_banks = (value >> 5) & 1;
            ch3.bank = (value >> 6) & 1;
            ch3.dac_on = (value >> 7) & 1;
            if (!ch3.dac_on) ch3.enabled = 0;
            return;
        case 0x72: ch3.length = static_cast<i16>(256 - value); return;
        case 0x73:
            ch3.volume_code = (value >> 5) & 3;
            ch3.force_75 = (value >> 7) & 1;
            return;
        case 0x74: set_frequency_low(ch3.frequency, value); return;
        case 0x75:
            set_frequency_high(ch3.frequency, value);
            ch3.length_enable = (value >> 6) & 1;
            if (value & 0x80) ch3_trigger();
            return;

        // Channel 4: noise.
        case 0x78: ch4.length = static_cast<u8>(64 - (value & 0x3F)); return;
        case 0x79: set_envelope(value, ch4.env_step, ch4.env_increase, ch4.env_initial); return;
        case 0x7C:
            ch4.ratio = value & 7;
            ch4.width7 = (value >> 3) & 1;
            ch4.shift = value >> 4;
            return;
        case 0x7D:
            ch4.length_enable = (value >> 6) & 1;
            if (value & 0x80) ch4_trigger();
            return;

        // Control.
        case 0x80:
            psg_volume_right = value & 7;
            psg_volume_left = (value >> 4) & 7;
            return;
        case 0x81:
            for (int c = 0; c < 4; ++c) {
                psg_enable[c][1] = (value >> c) & 1;
                psg_enable[c][0] = (value >> (c + 4)) & 1;
            }
            return;
        case 0x82:
            psg_ratio = value & 3;
            dsound[0].full_volume = (value >> 2) & 1;
            dsound[1].full_volume = (value >> 3) & 1;
            return;
        case 0x83:
            for (int f = 0; f < 2; ++f) {
                u8 bits = static_cast<u8>(value >> (4 * f));
                dsound[f].right = bits & 1;
                dsound[f].left = (bits >> 1) & 1;
                dsound[f].timer1 = (bits >> 2) & 1;
                if (bits & 8) fifo_clear_queue(fifo(f));
            }
            return;
        case 0x84:
            master_enable = (value >> 7) & 1;
            if (!master_enable) {
                ch1.enabled = 0;
                ch2.enabled = 0;
                ch3.enabled = 0;
                ch4.enabled = 0;
            }
            return;
        case 0x88: update_soundbias(static_cast<u16>((soundbias & 0xFF00) | value)); return;
        case 0x89: update_soundbias(static_cast<u16>((soundbias & 0x00FF) | value << 8)); return;
        default: break;
    }

    // Wave RAM: the bank not selected for playback takes the write.
    if (offset >= 0x90 && offset <= 0x9F) {
        u32 index = ch3.bank ? offset - 0x90 : offset - 0x80;
        wave_ram[index] = value;
    }
}

void GbaAudio::write_io16(u32 offset, u16 value) {
    write_io8(offset, static_cast<u8>(value));
    write_io8(offset + 1, static_cast<u8>(value >> 8));
}

void GbaAudio::write_io32(u32 offset, u32 value) {
    if (offset == 0xA0) {
        fifo_push_word(fifo_a, value);
        return;
    }
    if (offset == 0xA4) {
        fifo_push_word(fifo_b, value);
        return;
    }
    for (u32 i = 0; i < 4; ++i) write_io8(offset + i, static_cast<u8>(value >> (8 * i)));
}

}  // namespace gba
