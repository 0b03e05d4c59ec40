// Resampling bridge between the machine's bursty stereo output and a host
// audio device that pulls a fixed quantum at its own rate.
//
// Input is pushed once per video frame; the device pulls from its own thread.
// The bridge converts the rate with a polyphase windowed-sinc filter, nudges
// the conversion ratio at each pull to keep its fill level near a target,
// bridges underruns by looping a pitch-matched piece of the recent past with
// cross-fades, and fades to silence when even that is not possible.
//
// The rate correction is for clock drift only. A queue far from the target
// (primed at a level above it, refilled after running dry, grown by a
// producer that outran the device) is brought to the target at once: the
// bridge plays while it measures the queue's mean level over the pulls of a
// short settling time, then drops the input above the target in one step,
// cross-faded like a stretch seam, and counts it with the overflow drops. A
// queue that ran dry stays silent (after its stretch) until it has refilled
// to a little above the target, then settles the same way.
//
// Plain records and free functions, no exceptions, no locking: the owner calls
// every function under one lock of its own. The filter table and the ring are
// malloc'd; `rab_free` (or the owner, with free) releases them.
#pragma once

#include <cstdint>

struct rab_config {
    std::int32_t channels;     // 1 or 2
    double in_rate;            // input frames a second
    double out_rate;           // output frames a second
    std::int32_t taps;         // filter length, even, at least 4
    std::int32_t phases;       // sub-sample positions, at least 16
    double target_ms;          // fill level the rate control aims at
    double headroom_ms;        // lower bound of the ring's length
    double gain;               // proportional gain of the rate control
    double max_correction;     // largest relative rate correction
    double smoothing;          // error smoothing constant
    double slew_percent;       // largest correction change per pull, percent of 0.012
    double deadband_ms;        // fill error treated as zero
    double reserved_a;         // not read
    double reserved_b;         // not read
    double prime_ms;           // fill needed before the first sound
    std::int32_t stretch;      // underrun stretching on (non-zero)
    double stretch_min_ms;     // shortest loop searched
    double stretch_max_ms;     // longest loop searched
    double crossfade_ms;       // cross-fade at the loop seam
    double stretch_limit_ms;   // longest stretch per underrun, <= 0 = unlimited
};

struct rab_bridge {
    rab_config config;
    std::int32_t half;          // taps / 2
    float* filter;              // phases x taps; row p is the position p / phases
    float* ring;                // capacity x channels input samples in -1..1
    std::int64_t capacity;      // ring length in frames
    std::uint64_t write_pos;    // frames pushed (absolute)
    double read_pos;            // absolute input position of the next output frame
    double step;                // input frames per output frame, corrected
    double smoothed_error;
    double correction;
    double gain_now;            // output fade gain, 0..1
    std::int32_t primed;        // set once the prime level was reached
    double prime_level_ms;
    float last_left, last_right;
    std::int32_t stretching;
    double loop_start, loop_length, loop_pos;
    std::uint64_t stretch_frames;  // output frames of this underrun spent stretching
    std::uint64_t frames_pushed, frames_pulled, underruns, overflow_drops, stretched_frames, stretch_events;
    double fill_ms, last_correction;
    std::int32_t refilling;         // ran dry after priming; waits for refill_level_ms
    double refill_level_ms;         // min(prime_level_ms, target_ms + the trim margin)
    double settle_frames_left;      // output frames still measured before the trim; 0 when settled
    double settle_fill_sum;         // fill levels seen at the settling pulls, in ms
    std::uint64_t settle_pulls;
    std::int32_t trim_fading;       // the output cross-fades from a dropped stretch of input
    double trim_from;               // input position of the old stream during the fade
    double trim_faded;              // input frames of the fade done
    std::uint64_t trims;            // times excess input was dropped to reach the target
};

struct rab_stats {
    std::uint64_t frames_pushed, frames_pulled, underruns, overflow_drops, stretched_frames, stretch_events;
    double fill_ms, last_correction;
};

void rab_config_defaults(rab_config* out);
// 0 on success; 1 null argument, 2 channels, 3 taps, 4 phases, 5 a rate not
// above 0, 6 no filter table, 7 no ring. Does not free what `bridge` held.
int rab_init(rab_bridge* bridge, const rab_config* config);
void rab_free(rab_bridge* bridge);
void rab_push(rab_bridge* bridge, const std::int16_t* frames, int count);
void rab_pull(rab_bridge* bridge, std::int16_t* out, int count);
double rab_fill_ms(const rab_bridge* bridge);
void rab_get_stats(const rab_bridge* bridge, rab_stats* out);
