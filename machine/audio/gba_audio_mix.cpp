// Sound unit: sample events, the slot mixer, the output and capture rings,
// the drains and the raw dump.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "machine/audio/gba_audio.h"
#include "src/platform/env.h"

namespace gba {
namespace {

constexpr i32 kSideLimit = 32767;  // both sides clamp symmetrically, never -32768

i32 clamp_side(i64 v) { return static_cast<i32>(std::clamp<i64>(v, -kSideLimit, kSideLimit)); }

// Smoothing of the PSG while the FIFOs are replaced: on unless
// KORVANE_PSG_SMOOTH starts with '0'.
bool psg_smoothing_enabled() {
    static const bool on = korvane::platform::env_switch(
        "KORVANE_PSG_SMOOTH", true);
    return on;
}

// The raw dump named by KORVANE_AUDIO_RAW, opened at the first frame pushed in
// the process and kept open until the process ends.
std::FILE* raw_dump_file() {
    static std::FILE* const file = [] {
        const char* path = korvane::platform::env_raw("KORVANE_AUDIO_RAW", korvane::platform::EnvEmpty::kIsUnset);
        return path != nullptr ? std::fopen(path, "wb") : nullptr;
    }();
    return file;
}

void raw_dump_frame(std::FILE* file, GbaAudio::StereoFrame frame) {
    const u8 bytes[4] = {static_cast<u8>(frame.left), static_cast<u8>(static_cast<u16>(frame.left) >> 8),
                         static_cast<u8>(frame.right), static_cast<u8>(static_cast<u16>(frame.right) >> 8)};
    std::fwrite(bytes, 1, sizeof bytes, file);
}

// Truncation of a float sum towards zero; a value the source should never give
// (NaN, or beyond any sample range) cannot make the conversion undefined.
i64 truncate_sample(float v) {
    if (!(v == v)) return 0;
    return static_cast<i64>(std::clamp(v, -1.0e9f, 1.0e9f));
}

// v / (d x Scale), truncated, for the divisor d of the PSG ratio (SOUNDCNT_H
// bits 0-1: 4, 2, 1, and 1 for the prohibited 3): a constant division each,
// which the compiler makes a multiply.
template <i64 Scale>
i64 divide_by_ratio(i64 v, unsigned ratio) {
    switch (ratio & 3) {
        case 0:
            return v / (4 * Scale);
        case 1:
            return v / (2 * Scale);
        default:
            return v / Scale;
    }
}

// Test seams of the silent-slot path, the silent event and the direct slot.
bool g_silent_slot_fast_path = true;
bool g_silent_event_fast_path = true;
bool g_direct_slot_fast_path = true;

i16 mono_of(GbaAudio::StereoFrame f) { return static_cast<i16>((f.left + f.right) / 2); }

// Frame n of a drained block, interleaved stereo or mono.
inline void put_frame(i16* out, size_t n, GbaAudio::StereoFrame f, bool stereo) {
    if (stereo) {
        out[2 * n] = f.left;
        out[2 * n + 1] = f.right;
    } else {
        out[n] = mono_of(f);
    }
}

}  // namespace

// --- Time base ---------------------------------------------------------------

void GbaAudio::tick_events(u32 cycles) {
    u64 total = u64{cycle_accumulator} + cycles;
    cycle_accumulator = static_cast<u32>(std::min<u64>(total, 0xFFFFFFFFu));
    while (total >= kEventCycles) {
        total -= kEventCycles;
        cycle_accumulator = static_cast<u32>(std::min<u64>(total, 0xFFFFFFFFu));
        run_sample_event();
    }
}

void GbaAudio::sample_until_current_time() {
    const u32 end = std::min(samples_per_event(), cycle_accumulator / cycles_per_sample);
    while (slots_mixed < end) mix_slot(slots_mixed);
}

void GbaAudio::run_sample_event() {
    const u32 slots = samples_per_event();
    const bool silent = silent_slots();
    if (silent && slots_mixed == 0 && g_silent_event_fast_path && raw_dump_file() == nullptr) {
        run_silent_event(slots);
        return;
    }
    run_mixed_event(slots, silent);
}

template <typename Prepare>
[[gnu::always_inline]] inline void GbaAudio::push_event_slots(u32 slots, Prepare&& prepare) {
    StereoFrame* const ring = ring_frames.data();
    u8* const tags = ring_tags.data();
    CapSample* const cap = capture.data();
    u64 write = ring_write;
    u64 read = ring_read;
    u64 generated = samples_generated;
    for (u32 k = 0; k < slots; ++k) {
        prepare(k);
        cap[generated % kCaptureEntries] = slot_captures[k];
        ring[write] = slot_frames[k];
        tags[write] = slot_tags[k];
        write = (write + 1) & (kRingFrames - 1);
        if (write == read) read = (write + 1) & (kRingFrames - 1);  // drop the oldest
        ++generated;
    }
    ring_write = write;
    ring_read = read;
    samples_generated = generated;

    // The sample of the event's last slot carries into the next event.
    for (DirectFifo* f : {&fifo_a, &fifo_b})
        std::memset(f->slot_samples, static_cast<u8>(f->slot_samples[slots - 1]), sizeof f->slot_samples);
}

// What the general path gives a switched-on unit whose PSG is silent, with
// no enhanced source: the FIFOs' sum at their gains on the sides they are
// routed to, clamped; the PSG's taps 0. (The caller unprimes the filters.)
inline void GbaAudio::mix_direct_slot(u32 slot, const DirectGains& gains, u8 tag) {
    const i8 sample_a = fifo_a.slot_samples[slot];
    const i8 sample_b = fifo_b.slot_samples[slot];
    const i32 left = sample_a * gains.left_a + sample_b * gains.left_b;
    const i32 right = sample_a * gains.right_a + sample_b * gains.right_b;
    const StereoFrame frame{static_cast<i16>(clamp_side(left)), static_cast<i16>(clamp_side(right))};
    slot_frames[slot] = frame;
    slot_tags[slot] = tag;
    slot_captures[slot] = {mono_of(frame), 0, 0, 0, 0, sample_a, sample_b};
    ++slots_mixed;
}

// (Its loops are written out: they cover a few slots, short of what a call
// of memset would cost.)
[[gnu::optimize("no-tree-loop-distribute-patterns")]] void GbaAudio::run_mixed_event(u32 slots, bool silent) {
    // A switched-off unit's slots left are written below as mix_slot writes
    // them, each in the same pass that pushes it.
    if (silent && slots_mixed < slots) {
        psg_lp_left.primed = false;
        psg_lp_right.primed = false;
    }
    // A silent PSG stays silent over the slots left (a quiet channel does not
    // step), so each of them is a direct slot when the first one is.
    if (!silent && slots_mixed < slots && master_enable && !enhanced_enabled && g_direct_slot_fast_path &&
        psg_quiet()) {
        psg_lp_left.primed = false;
        psg_lp_right.primed = false;
        const DirectGains gains = direct_gains();
        const u8 tag = rate_tag();
        while (slots_mixed < slots) mix_direct_slot(slots_mixed, gains, tag);
    }
    while (!silent && slots_mixed < slots) mix_slot(slots_mixed);

    std::FILE* dump = raw_dump_file();
    const u8 tag = rate_tag();
    push_event_slots(slots, [&](u32 k) {
        if (k >= slots_mixed) {
            slot_frames[k] = {};
            slot_tags[k] = tag;
            slot_captures[k] = {};
        }
        if (dump != nullptr) raw_dump_frame(dump, slot_frames[k]);
    });
    slots_mixed = 0;
}

// What run_mixed_event does for a switched-off unit with no slot mixed yet
// and no raw dump.
void GbaAudio::run_silent_event(u32 slots) {
    psg_lp_left.primed = false;
    psg_lp_right.primed = false;
    const u8 tag = rate_tag();
    push_event_slots(slots, [&](u32 k) {
        slot_frames[k] = {};
        slot_tags[k] = tag;
        slot_captures[k] = {};
    });
}

// --- Mixing ------------------------------------------------------------------

void GbaAudio::set_silent_slot_fast_path(bool on) { g_silent_slot_fast_path = on; }

void GbaAudio::set_silent_event_fast_path(bool on) { g_silent_event_fast_path = on; }

void GbaAudio::set_direct_slot_fast_path(bool on) { g_direct_slot_fast_path = on; }

bool GbaAudio::silent_slots() const { return !master_enable && !enhanced_enabled && g_silent_slot_fast_path; }

void GbaAudio::mix_slot(u32 slot) {
    if (silent_slots()) {
        // What the general path below gives a switched-off unit: no channel
        // runs, the slot and its tap are zero, the filters unprimed.
        psg_lp_left.primed = false;
        psg_lp_right.primed = false;
        slot_frames[slot] = {};
        slot_tags[slot] = rate_tag();
        slot_captures[slot] = {};
        ++slots_mixed;
        return;
    }
    if (master_enable && !enhanced_enabled && g_direct_slot_fast_path && psg_quiet()) {
        psg_lp_left.primed = false;
        psg_lp_right.primed = false;
        mix_direct_slot(slot, direct_gains(), rate_tag());
        return;
    }
    ChannelTap tap;
    StereoFrame frame;
    float a = 0.0f;
    float b = 0.0f;
    bool enhanced = enhanced_enabled && enhanced_slot_sample(slot, a, b);

    frame = StereoFrame::from_word(mix_one_sample(slot, !enhanced, &tap));
    // A switched-off unit is silent, whatever the enhanced source gave.
    if (!enhanced || !master_enable) {
        psg_lp_left.primed = false;
        psg_lp_right.primed = false;
    } else {
        i64 left = psg_low_pass(frame.left, psg_lp_left);
        i64 right = psg_low_pass(frame.right, psg_lp_right);
        float pair[2] = {a * (dsound[0].full_volume ? 4.0f : 2.0f), b * (dsound[1].full_volume ? 4.0f : 2.0f)};
        float sum_left = (dsound[0].left ? pair[0] : 0.0f) + (dsound[1].left ? pair[1] : 0.0f);
        float sum_right = (dsound[0].right ? pair[0] : 0.0f) + (dsound[1].right ? pair[1] : 0.0f);
        left += truncate_sample(sum_left * 48.0f);
        right += truncate_sample(sum_right * 48.0f);
        frame.left = static_cast<i16>(clamp_side(left));
        frame.right = static_cast<i16>(clamp_side(right));
    }

    slot_frames[slot] = frame;
    slot_tags[slot] = rate_tag();
    slot_captures[slot] = {mono_of(frame), tap.ch1, tap.ch2, tap.ch3, tap.ch4, tap.fifo_a, tap.fifo_b};
    ++slots_mixed;
}

u32 GbaAudio::mix_one_sample(u32 slot, bool mix_fifos, ChannelTap* tap) {
    if (!master_enable) return 0;
    const bool smoothed = !mix_fifos && psg_smoothing_enabled();
    const SlotClock clock = slot_clock();

    // With every PSG channel off (a wave channel with its DAC off is), none
    // steps and both sides of the PSG mix are 0.
    const bool quiet = psg_quiet();
    PsgSample ch[4] = {};
    if (!quiet) {
        ch[0] = square_step(ch1, true, clock, smoothed);
        ch[1] = square_step(ch2, false, clock, smoothed);
        ch[2] = wave_step(ch3, wave_ram, clock);
        ch[3] = noise_step(ch4, clock, smoothed);
    }

    i64 side[2] = {0, 0};
    for (int s = 0; s < 2 && !quiet; ++s) {
        const i64 volume = s == 0 ? psg_volume_left : psg_volume_right;
        i64 sum = 0;
        for (int c = 0; c < 4; ++c)
            if (psg_enable[c][s]) sum += smoothed ? ch[c].q : ch[c].p;
        if (psg_ratio == 3)
            side[s] = 0;
        else if (smoothed)
            side[s] = divide_by_ratio<448>(volume * sum * 600, psg_ratio);
        else
            side[s] = divide_by_ratio<1>((volume * sum) / 7, psg_ratio) * 600;
    }

    i8 sample_a = 0;
    i8 sample_b = 0;
    if (mix_fifos) {
        sample_a = fifo_a.slot_samples[slot];
        sample_b = fifo_b.slot_samples[slot];
        const i64 a = sample_a * (dsound[0].full_volume ? 4 : 2);
        const i64 b = sample_b * (dsound[1].full_volume ? 4 : 2);
        side[0] += ((dsound[0].left ? a : 0) + (dsound[1].left ? b : 0)) * 48;
        side[1] += ((dsound[0].right ? a : 0) + (dsound[1].right ? b : 0)) * 48;
    }

    if (tap != nullptr) {
        *tap = {static_cast<i16>(ch[0].p), static_cast<i16>(ch[1].p), static_cast<i16>(ch[2].p),
                static_cast<i16>(ch[3].p), sample_a, sample_b};
    }
    return StereoFrame{static_cast<i16>(clamp_side(side[0])), static_cast<i16>(clamp_side(side[1]))}.word();
}

i16 GbaAudio::psg_low_pass(i16 x, PsgLowPass& s) const {
    const u32 fs = kSlotClockHz / cycles_per_sample;
    const float in = x;
    if (fs != s.rate) {
        const float w = 50265.484f / static_cast<float>(fs);
        const float alpha = std::sin(w) / 1.4142135f;
        const float cosw = std::cos(w);
        const float a0 = 1.0f + alpha;
        s.b0 = 0.5f * (1.0f - cosw) / a0;
        s.b1 = (1.0f - cosw) / a0;
        s.b2 = s.b0;
        s.a1 = -2.0f * cosw / a0;
        s.a2 = (1.0f - alpha) / a0;
        s.rate = fs;
        s.x1 = s.x2 = s.y1 = s.y2 = in;
        s.primed = true;
    } else if (!s.primed) {
        s.x1 = s.x2 = s.y1 = s.y2 = in;
        s.primed = true;
    }
    const float y = s.b0 * in + s.b1 * s.x1 + s.b2 * s.x2 - s.a1 * s.y1 - s.a2 * s.y2;
    s.x2 = s.x1;
    s.x1 = in;
    s.y2 = s.y1;
    s.y1 = y;
    return static_cast<i16>(std::round(std::clamp(y, -32767.0f, 32767.0f)));
}

// --- Rings -------------------------------------------------------------------

void GbaAudio::ring_push(StereoFrame frame, u8 tag) {
    ring_frames[ring_write] = frame;
    ring_tags[ring_write] = tag;
    ring_write = (ring_write + 1) & (kRingFrames - 1);
    if (ring_write == ring_read) ring_read = (ring_write + 1) & (kRingFrames - 1);  // drop the oldest
}

void GbaAudio::cap_push(const CapSample& sample) {
    capture[samples_generated % kCaptureEntries] = sample;
}

size_t GbaAudio::drain_block(i16* out, size_t max_frames, bool stereo, u32& rate_hz) {
    if (out == nullptr || max_frames == 0) return 0;
    constexpr u64 kMask = kRingFrames - 1;
    while (ring_read != ring_write && (ring_tags[ring_read] == 0 || ring_tags[ring_read] > 4))
        ring_read = (ring_read + 1) & kMask;  // frames without a rate are consumed unplayed
    if (ring_read == ring_write) return 0;

    const u8 tag = ring_tags[ring_read];
    rate_hz = 32768u << (tag - 1);
    size_t n = 0;
    while (n < max_frames && ring_read != ring_write && ring_tags[ring_read] == tag) {
        put_frame(out, n, ring_frames[ring_read], stereo);
        ++n;
        ring_read = (ring_read + 1) & kMask;
    }
    return n;
}

size_t GbaAudio::drain_plain(i16* out, size_t max_frames, bool stereo) {
    if (out == nullptr || max_frames == 0) return 0;
    size_t n = 0;
    while (n < max_frames && ring_read != ring_write) {
        put_frame(out, n, ring_frames[ring_read], stereo);
        ++n;
        ring_read = (ring_read + 1) & (kRingFrames - 1);
    }
    return n;
}

size_t GbaAudio::drain_stereo_sample_block(i16* out, size_t max_frames, u32& rate_hz) {
    return drain_block(out, max_frames, true, rate_hz);
}

size_t GbaAudio::drain_stereo_sample_block(i16* out, size_t max_frames, u32* rate_hz) {
    u32 rate = 0;
    size_t n = drain_block(out, max_frames, true, rate);
    if (rate_hz != nullptr && rate != 0) *rate_hz = rate;
    return n;
}

size_t GbaAudio::drain_sample_block(i16* out, size_t max_frames, u32& rate_hz) {
    return drain_block(out, max_frames, false, rate_hz);
}

size_t GbaAudio::drain_output(i16* out, size_t max_frames, bool stereo, u32* rate_hz) {
    if (rate_hz != nullptr) return drain_block(out, max_frames, stereo, *rate_hz);
    return drain_plain(out, max_frames, stereo);
}

size_t GbaAudio::drain_stereo_samples(i16* out, size_t max_frames) { return drain_plain(out, max_frames, true); }

size_t GbaAudio::drain_samples(i16* out, size_t max_frames) { return drain_plain(out, max_frames, false); }

u64 GbaAudio::query_capture(u64 start, u64 max, CapSample* out, u64& first) const {
    if (capture.empty() || max == 0 || out == nullptr) {
        first = start;
        return 0;
    }
    const u64 oldest = samples_generated > kCaptureEntries ? samples_generated - kCaptureEntries : 0;
    first = std::max(start, oldest);
    if (first >= samples_generated) return 0;
    const u64 count = std::min(max, samples_generated - first);
    for (u64 i = 0; i < count; ++i) out[i] = capture[(first + i) % kCaptureEntries];
    return count;
}

}  // namespace gba
