// The four programmable sound generator channels inherited from the Game Boy:
// two square channels (the first with a frequency sweep), the 4-bit wave
// channel and the noise channel.
//
// Each channel advances by one output slot of K CPU cycles at a time. The
// envelope, length and sweep counters count slots; there is no separate frame
// sequencer. A step yields the channel's point value p (-15..15) and, for the
// square and noise channels, the value q integrated over the slot on a scale
// 64 times larger (for the smoothed mix).
//
// The structures are laid out as the sound unit's save-state blocks store
// them; every field keeps its natural alignment.
#pragma once

#include <cstddef>
#include <cstdint>

#include "src/platform/types.h"

namespace gba {

struct SquareChannel {
    u8 enabled = 0;
    u8 duty = 0;           // 0-3
    u8 length = 0;         // 0-64, loaded as 64 - register bits 0-5
    u8 length_enable = 0;
    u8 env_initial = 0;    // 0-15
    u8 env_increase = 0;
    u8 env_step = 0;       // 0-7, 0 = no envelope
    u8 volume = 0;         // 0-15
    u16 frequency = 0;     // 11 bits
    u32 freq_timer = 0;    // cycles towards the next duty step
    u8 phase = 0;          // 0-7
    u32 env_timer = 0;     // slots towards the next envelope step
    u32 length_timer = 0;  // slots towards the next length tick
    // Sweep: channel 1 only (channel 2's save block stops before these).
    u8 sweep_shift = 0;
    u8 sweep_decrease = 0;
    u8 sweep_time = 0;     // 0 = no sweep
    u32 sweep_timer = 0;   // slots towards the next sweep step
};

struct WaveChannel {
    u8 enabled = 0;
    u8 dac_on = 0;
    u8 two_banks = 0;
    u8 bank = 0;
    i16 length = 0;        // 0-256, loaded as 256 - value
    u8 length_enable = 0;
    u8 volume_code = 0;    // 0-3
    u8 force_75 = 0;
    u16 frequency = 0;     // 11 bits
    u32 freq_timer = 0;
    u8 position = 0;       // 0-63
    u32 length_timer = 0;
};

struct NoiseChannel {
    u8 enabled = 0;
    u8 length = 0;
    u8 length_enable = 0;
    u8 env_initial = 0;
    u8 env_increase = 0;
    u8 env_step = 0;
    u8 volume = 0;
    u8 ratio = 0;          // 0-7
    u8 width7 = 0;         // 7-bit shift register
    u8 shift = 0;          // 0-15
    u16 lfsr = 0;          // 15 bits
    u32 freq_timer = 0;
    u32 env_timer = 0;
    u32 length_timer = 0;
};

static_assert(sizeof(SquareChannel) == 36 && offsetof(SquareChannel, sweep_shift) == 28);
static_assert(offsetof(SquareChannel, freq_timer) == 12 && offsetof(SquareChannel, phase) == 16);
static_assert(sizeof(WaveChannel) == 24 && offsetof(WaveChannel, frequency) == 10 &&
              offsetof(WaveChannel, length_timer) == 20);
static_assert(sizeof(NoiseChannel) == 24 && offsetof(NoiseChannel, lfsr) == 10 &&
              offsetof(NoiseChannel, length_timer) == 20);

// Duty patterns, 1 = high.
inline constexpr u8 kDutyPatterns[4][8] = {
    {0, 0, 0, 0, 0, 0, 0, 1},
    {1, 0, 0, 0, 0, 0, 0, 1},
    {1, 0, 0, 0, 0, 1, 1, 1},
    {0, 1, 1, 1, 1, 1, 1, 0},
};

// Noise divisors by ratio.
inline constexpr u32 kNoiseDiv[8] = {8, 16, 32, 48, 64, 80, 96, 112};

// What one channel gives for one slot.
struct PsgSample {
    i32 p = 0;  // point value
    i32 q = 0;  // integrated value x 64 (square and noise channels, smoothed slots only)
};

// Slot geometry: K CPU cycles per slot and R = 16777216 / K slots a second.
struct SlotClock {
    u32 cycles;  // K
    u32 rate;    // R
};

// Restart a channel. Square and noise channels whose envelope starts at 0
// and falls stay off; the wave channel starts only with its DAC on.
void square_trigger(SquareChannel& ch, bool has_sweep);
void wave_trigger(WaveChannel& ch);
void noise_trigger(NoiseChannel& ch);

// One step of the noise shift register.
u16 noise_lfsr_step(u16 lfsr, bool width7);

// Advance an enabled channel by one slot. A channel that is off (or switches
// itself off in this slot) gives zeros.
PsgSample square_step(SquareChannel& ch, bool has_sweep, SlotClock clock, bool smoothed);
PsgSample wave_step(WaveChannel& ch, const u8* wave_ram, SlotClock clock);
PsgSample noise_step(NoiseChannel& ch, SlotClock clock, bool smoothed);

}  // namespace gba
