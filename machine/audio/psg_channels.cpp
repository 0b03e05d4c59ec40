/*
 * Produces one output sample per slot for square, wave and noise channels. A step adds the slot's
 * cycles to the channel's timer, consumes whole periods to move the waveform, then runs the slower
 * envelope, length and sweep counters and scales the level by the volume. With smoothing on,
 * square and noise steps also report their edges to a SlotIntegral, whose sum becomes q. All state
 * lives in the channel structs; a step on one whose enabled is 0 returns zeros.
 */
#include "machine/audio/psg_channels.h"

#include <algorithm>

namespace gba {
namespace {

// The integral of a +-1 waveform over one slot: each edge inside the slot
// splits it at m_k = k x P - H cycles (clamped to the slot), where H is the
// timer before the slot and P the edge period.
class SlotIntegral {
public:
    // Needs the timer as it was before this slot's cycles were added. With 512 cycles, a timer of
    // 100 and a period of 200, edges fall at 100, 300 and 500.
    SlotIntegral(u32 slot_cycles, u32 timer_before, u32 period)
        : k_cycles_(slot_cycles), h_(timer_before), p_(period) {}

    // An edge happens; `sign` is the level that held up to it.
    void edge(i32 sign) {
        ++edges_;
        i64 m = static_cast<i64>(edges_) * p_ - h_;
        // A timer left over from a longer period can already exceed the new one, giving a negative
        // position; that edge counts at the slot's start.
        m = std::clamp<i64>(m, 0, k_cycles_);
        total_ += (m - last_) * sign;
        last_ = m;
    }

    // The level after the last edge holds to the end of the slot.
    i32 finish(i32 sign) const { return static_cast<i32>(total_ + (k_cycles_ - last_) * sign); }

private:
    i64 k_cycles_;
    i64 h_;
    i64 p_;
    i64 edges_ = 0;
    i64 last_ = 0;
    i64 total_ = 0;
};

// T x volume x 64 / K, rounded to nearest with halves away from zero.
i32 integrated(i32 t, u32 volume, u32 k) {
    // With k = 512, t = 256 and volume 15 this gives 480, half of the full scale 15 x 64.
    i64 v = static_cast<i64>(t) * volume * 64;
    i64 mag = ((v < 0 ? -v : v) + k / 2) / k;
    return static_cast<i32>(v < 0 ? -mag : mag);
}

i32 duty_sign(const SquareChannel& ch) { return kDutyPatterns[ch.duty & 3][ch.phase & 7] ? 1 : -1; }

i32 noise_sign(u16 lfsr) { return (lfsr & 1) ? -1 : 1; }

template <typename Channel>
void envelope_step(Channel& ch, SlotClock clock) {
    if (ch.env_step == 0) return;
    // The envelope's unit is 1/64 second: at R = 32768 and env_step 3 the volume moves on every
    // 1536th slot.
    if (ch.env_timer + 1 < (clock.rate >> 6) * ch.env_step) {
        ++ch.env_timer;
        return;
    }
    ch.env_timer = 0;
    if (ch.env_increase) {
        if (ch.volume < 15) ++ch.volume;
    } else if (ch.volume > 0) {
        --ch.volume;
    }
}

// Returns false when the length counter ran out in this slot (the channel is
// then off).
template <typename Channel>
bool length_step(Channel& ch, SlotClock clock) {
    if (!ch.length_enable) return true;
    if (ch.length_timer + 1 < (clock.rate >> 8)) {
        ++ch.length_timer;
        return true;
    }
    ch.length_timer = 0;
    // A length already at 0 is left alone and the channel plays on; only the step from 1 to 0
    // turns it off.
    if (ch.length > 0) {
        --ch.length;
        if (ch.length == 0) {
            ch.enabled = 0;
            return false;
        }
    }
    return true;
}

void sweep_step(SquareChannel& ch, SlotClock clock) {
    if (ch.sweep_time == 0) return;
    if (ch.sweep_timer + 1 < (clock.rate >> 7) * ch.sweep_time) {
        ++ch.sweep_timer;
        return;
    }
    ch.sweep_timer = 0;
    u32 delta = ch.frequency >> ch.sweep_shift;
    if (!ch.sweep_decrease) {
        // An overflowing sum turns the channel off and keeps the frequency. With shift 2, 1024
        // goes to 1280, 1600 and 2000, and the next step, 2500, ends the note.
        if (ch.frequency + delta > 2047)
            ch.enabled = 0;
        else
            ch.frequency = static_cast<u16>(ch.frequency + delta);
    } else if (delta <= ch.frequency) {
        ch.frequency = static_cast<u16>(ch.frequency - delta);
    }
}

}  // namespace

// Restarts timers and phase but keeps a length that has not run out; only 0 is reloaded. The
// envelope test comes last because it must override the enable at the top.
void square_trigger(SquareChannel& ch, bool has_sweep) {
    ch.enabled = 1;
    if (ch.length == 0) ch.length = 64;
    ch.volume = ch.env_initial;
    ch.freq_timer = 0;
    ch.phase = 0;
    ch.env_timer = 0;
    ch.length_timer = 0;
    if (has_sweep) ch.sweep_timer = 0;
    if (ch.env_initial == 0 && !ch.env_increase) ch.enabled = 0;
}

void wave_trigger(WaveChannel& ch) {
    if (!ch.dac_on) {
        ch.enabled = 0;
        return;
    }
    ch.enabled = 1;
    if (ch.length == 0) ch.length = 256;
    ch.position = 0;
    ch.freq_timer = 0;
    ch.length_timer = 0;
}

void noise_trigger(NoiseChannel& ch) {
    ch.enabled = 1;
    if (ch.length == 0) ch.length = 64;
    ch.volume = ch.env_initial;
    ch.freq_timer = 0;
    ch.env_timer = 0;
    ch.length_timer = 0;
    // The register must not be all zero: the feedback bit would then stay 0 and the output would
    // stick at one level.
    ch.lfsr = 0x7FFF;
    if (ch.env_initial == 0 && !ch.env_increase) ch.enabled = 0;
}

u16 noise_lfsr_step(u16 lfsr, bool width7) {
    // The xor of the two lowest bits enters at bit 14, and also at bit 6 in 7-bit mode: 0x7FFF
    // steps to 0x3FFF, or to 0x3FBF with width7.
    u32 b = (lfsr ^ (lfsr >> 1)) & 1u;
    u32 next = (static_cast<u32>(lfsr) >> 1) | (b << 14);
    if (width7) next = (next & ~0x40u) | (b << 6);
    return static_cast<u16>(next);
}

PsgSample square_step(SquareChannel& ch, bool has_sweep, SlotClock clock, bool smoothed) {
    if (!ch.enabled) return {};
    u32 period = (2048u - ch.frequency) * 16u;
    if (period == 0) period = 16;

    SlotIntegral integral(clock.cycles, ch.freq_timer, period);
    ch.freq_timer += clock.cycles;
    while (ch.freq_timer >= period) {
        ch.freq_timer -= period;
        // The integral needs the level before the edge, so this call must precede the phase
        // increment.
        if (smoothed) integral.edge(duty_sign(ch));
        ch.phase = (ch.phase + 1) & 7;
    }
    i32 t = smoothed ? integral.finish(duty_sign(ch)) : 0;

    // The counters run after the waveform, so a volume change in this slot already scales both p
    // and q.
    envelope_step(ch, clock);
    bool alive = length_step(ch, clock);
    if (has_sweep) sweep_step(ch, clock);  // runs even in the slot the length ran out
    if (!alive || !ch.enabled) return {};

    PsgSample out;
    out.p = ch.volume * duty_sign(ch);
    if (smoothed) out.q = integrated(t, ch.volume, clock.cycles);
    return out;
}

PsgSample wave_step(WaveChannel& ch, const u8* wave_ram, SlotClock clock) {
    if (!ch.enabled || !ch.dac_on) return {};
    u32 period = (2048u - ch.frequency) * 8u;
    if (period == 0) period = 8;
    u32 positions = ch.two_banks ? 64 : 32;
    ch.freq_timer += clock.cycles;
    while (ch.freq_timer >= period) {
        ch.freq_timer -= period;
        ch.position = static_cast<u8>((ch.position + 1) % positions);
    }

    if (ch.length_enable) {
        if (ch.length_timer + 1 < (clock.rate >> 8)) {
            ++ch.length_timer;
        } else {
            ch.length_timer = 0;
            if (ch.length > 0 && --ch.length == 0) {
                ch.enabled = 0;
                return {};
            }
        }
    }

    // Samples are packed two to a byte, high nibble first: bank 1 at position 5 gives index 37,
    // the low nibble of byte 18. In two-bank mode starting from bank 1, the mask wraps the index
    // back into the 32 bytes.
    u32 index = (ch.bank & 1u) * 32u + ch.position;
    u8 byte = wave_ram[(index >> 1) & 31];
    i32 sample = (index & 1) ? (byte & 0x0F) : (byte >> 4);
    i32 multiplier = 0;
    i32 divisor = 1;
    if (ch.force_75) {
        multiplier = 3;
        divisor = 4;
    } else {
        static constexpr i32 kMul[4] = {0, 1, 1, 1};
        static constexpr i32 kDiv[4] = {1, 1, 2, 4};
        multiplier = kMul[ch.volume_code & 3];
        divisor = kDiv[ch.volume_code & 3];
    }
    PsgSample out;
    // The sample is centred to -15..15 before scaling, and the division truncates towards zero:
    // sample 0 at three quarters gives -11.
    out.p = ((2 * sample - 15) * multiplier) / divisor;
    out.q = out.p * 64;
    return out;
}

PsgSample noise_step(NoiseChannel& ch, SlotClock clock, bool smoothed) {
    if (!ch.enabled) return {};
    u32 period = (kNoiseDiv[ch.ratio & 7] << ch.shift) << 2;
    if (period == 0) period = 4;

    SlotIntegral integral(clock.cycles, ch.freq_timer, period);
    ch.freq_timer += clock.cycles;
    while (ch.freq_timer >= period) {
        ch.freq_timer -= period;
        if (smoothed) integral.edge(noise_sign(ch.lfsr));
        ch.lfsr = noise_lfsr_step(ch.lfsr, ch.width7 != 0);
    }
    i32 t = smoothed ? integral.finish(noise_sign(ch.lfsr)) : 0;

    envelope_step(ch, clock);
    if (!length_step(ch, clock)) return {};

    PsgSample out;
    out.p = ch.volume * noise_sign(ch.lfsr);
    if (smoothed) out.q = integrated(t, ch.volume, clock.cycles);
    return out;
}

}  // namespace gba
