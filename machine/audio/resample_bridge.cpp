/*
 * Carries 16-bit audio between a producer and a consumer whose clocks drift apart. rab_push stores
 * frames as floats in a ring, and rab_pull reads the ring at a fractional position through a
 * windowed-sinc filter. Each pull first lets control_rate compare the queue's length with its
 * target and nudge the read step. When the queue runs dry, pulls repeat a matched piece of recent
 * input, or hold and fade out, until enough input has arrived. rab_init must come first and
 * rab_free last; rab_push also moves the read position when the ring is full.
 */
#include "machine/audio/resample_bridge.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;

// Output time over which a primed or refilled queue's mean level is measured
// before its excess is dropped: several pushes and pulls, so that the
// saw-tooth of bursty pushes against fixed pulls averages out.
constexpr double kSettleMs = 200.0;

// A settled queue whose smoothed level stays this far above the target holds
// more than drift: it settles again and drops the excess. A queue that ran
// dry refills to this far above the target (at most to the prime level).
constexpr double kTrimMarginMs = 20.0;

struct Frame {
    float v[2] = {0.0f, 0.0f};
};

const float* ring_frame(const rab_bridge* b, std::int64_t index) {
    if (index < 0) index = 0;  // before the first frame reads frame 0
    return b->ring + (index % b->capacity) * b->config.channels;
}

// The filtered input at fractional position r.
Frame evaluate(const rab_bridge* b, double r) {
    const double fl = std::floor(r);
    const std::int64_t i = static_cast<std::int64_t>(fl);
    const std::int32_t phases = b->config.phases;
    const std::int32_t taps = b->config.taps;
    const int channels = b->config.channels;
    // For r = 100.25 with 512 phases and 32 taps, row 128 is applied to frames 85 to 116, so the
    // frame at floor(r) + half must already have been pushed.
    int phase = static_cast<int>((r - fl) * phases);
    phase = std::clamp(phase, 0, phases - 1);
    const float* row = b->filter + static_cast<std::int64_t>(phase) * taps;
    const std::int64_t first = i - b->half + 1;
    Frame out;
    if (first < 0) {
        // Only before the ring has filled once: indices below 0 read frame 0.
        for (int c = 0; c < channels; ++c) {
            float acc = 0.0f;
            for (int j = 0; j < taps; ++j) acc += row[j] * ring_frame(b, first + j)[c];
            out.v[c] = acc;
        }
        return out;
    }
    std::int64_t index = first % b->capacity;
    float acc0 = 0.0f, acc1 = 0.0f;
    for (int j = 0; j < taps; ++j) {
        const float* frame = b->ring + index * channels;
        acc0 += row[j] * frame[0];
        if (channels == 2) acc1 += row[j] * frame[1];
        if (++index == b->capacity) index = 0;
    }
    out.v[0] = acc0;
    out.v[1] = acc1;
    return out;
}

void move_gain(rab_bridge* b, double target, double fade_step) {
    if (b->gain_now < target)
        b->gain_now = std::min(target, b->gain_now + fade_step);
    else if (b->gain_now > target)
        b->gain_now = std::max(target, b->gain_now - fade_step);
}

std::int16_t to_s16(double v) {
    v = std::clamp(v * 32768.0, -32768.0, 32767.0);
    return static_cast<std::int16_t>(std::nearbyint(v));  // ties to even
}

// Starts a stretch loop: the lag whose past best matches the newest input,
// searched on channel 0.
void start_stretch_loop(rab_bridge* b) {
    const rab_config& c = b->config;
    const std::int64_t half = b->half;
    const std::int64_t write = static_cast<std::int64_t>(b->write_pos);
    std::int64_t min_lag = std::max<std::int64_t>(1, static_cast<std::int64_t>(c.stretch_min_ms * c.in_rate / 1000.0));
    std::int64_t max_lag = std::max(min_lag, static_cast<std::int64_t>(c.stretch_max_ms * c.in_rate / 1000.0));
    // The filter at `end` reads up to end + half, the newest pushed frame. The comparison window
    // and the longest lag before it must not reach below `oldest`, so the longest lag shrinks
    // until they fit.
    const std::int64_t end = write - half - 1 > half + 1 ? write - half - 1 : half + 2;
    const std::int64_t oldest = std::max(half, write - b->capacity + half + 2);
    while (min_lag < max_lag && end - min_lag - max_lag < oldest) --max_lag;

    std::int64_t lag = min_lag;
    if (end - min_lag - max_lag >= oldest) {
        double best = -1e30;
        // All candidates are compared over the same newest min_lag frames. Dividing by both
        // energies judges shape rather than loudness; the small constant avoids a division by zero
        // on silence, where the scores are 0 and the shortest lag wins.
        for (std::int64_t candidate = min_lag; candidate <= max_lag; ++candidate) {
            double cross = 0.0, energy_now = 0.0, energy_then = 0.0;
            for (std::int64_t k = end - min_lag + 1; k <= end; ++k) {
                const double x = ring_frame(b, k)[0];
                const double y = ring_frame(b, k - candidate)[0];
                cross += x * y;
                energy_now += x * x;
                energy_then += y * y;
            }
            const double score = cross / (std::sqrt(energy_now * energy_then) + 1e-9);
            if (score > best) {
                best = score;
                lag = candidate;
            }
        }
    }
    b->loop_start = static_cast<double>(std::max(half, end - lag));
    b->loop_length = static_cast<double>(lag);
    b->loop_pos = b->loop_start;
    b->stretching = 1;
    b->stretch_events += 1;
}

// Plays the loop without moving read_pos, so input arriving meanwhile waits its turn.
Frame stretch_frame(rab_bridge* b, double xfade) {
    if (!b->stretching) start_stretch_loop(b);
    Frame f = evaluate(b, b->loop_pos);
    // Over the last xfade frames the output blends into the frames just before the loop's start,
    // so at the wrap it already matches what follows. With a 240-frame loop and a 192-frame fade,
    // t is 0.5 at 144 frames in. A loop no longer than the fade wraps without blending.
    const double seam = b->loop_start + b->loop_length - xfade;
    if (b->loop_pos > seam && b->loop_length > xfade) {
        const Frame earlier = evaluate(b, b->loop_pos - b->loop_length);
        const double t = std::min(1.0, (b->loop_pos - seam) / xfade);
        for (int c = 0; c < b->config.channels; ++c)
            f.v[c] = static_cast<float>(f.v[c] * (1.0 - t) + earlier.v[c] * t);
    }
    b->loop_pos += b->step;
    if (b->loop_pos >= b->loop_start + b->loop_length) b->loop_pos -= b->loop_length;
    b->stretched_frames += 1;
    b->stretch_frames += 1;
    return f;
}

// A read position ahead of the write position, as just after rab_init, counts as empty.
double fill_of(const rab_bridge* b) {
    return std::max(0.0, static_cast<double>(b->write_pos) - b->read_pos) * 1000.0 / b->config.in_rate;
}

// The oldest input position the output still reads.
double oldest_read(const rab_bridge* b) { return b->trim_fading ? std::min(b->read_pos, b->trim_from) : b->read_pos; }

void start_settling(rab_bridge* b) {
    // A value above 0 marks settling as active, hence the lower bound of 1. At 48000 Hz this is
    // 9600 output frames.
    b->settle_frames_left = std::max(1.0, kSettleMs * b->config.out_rate / 1000.0);
    b->settle_fill_sum = 0.0;
    b->settle_pulls = 0;
}

// Drops `excess_ms` of the oldest unplayed input (whole frames, never so many
// that the filter runs short); the output cross-fades from the old position
// to the new one.
void trim_excess(rab_bridge* b, double excess_ms) {
    // A running fade blocks a new trim because trim_from can hold only one old stream.
    if (!(excess_ms > b->config.deadband_ms) || b->trim_fading) return;
    // Keeps half + 1 frames ahead of the read position for the filter. Dropping whole frames
    // preserves the fractional part of the position.
    const double available = static_cast<double>(b->write_pos) - b->read_pos - b->half - 1;
    const double frames = std::floor(std::min(excess_ms * b->config.in_rate / 1000.0, available));
    if (frames < 1.0) return;
    b->trim_fading = 1;
    b->trim_from = b->read_pos;
    b->trim_faded = 0.0;
    b->read_pos += frames;
    b->overflow_drops += static_cast<std::uint64_t>(frames);
    b->trims += 1;
}

// The frame `now` of the new position mixed with the old stream the trim
// left, which fades out over `xfade` input frames.
Frame fade_from_trimmed(rab_bridge* b, Frame now, double xfade) {
    // Both streams advance by the same step and stay a constant distance apart. trim_faded starts
    // at 0, so the first mixed frame is purely the old stream and the output does not jump.
    const Frame old = evaluate(b, b->trim_from);
    const double t = std::min(1.0, b->trim_faded / xfade);
    for (int ch = 0; ch < b->config.channels; ++ch)
        now.v[ch] = static_cast<float>(old.v[ch] * (1.0 - t) + now.v[ch] * t);
    b->trim_from += b->step;
    b->trim_faded += b->step;
    if (b->trim_faded >= xfade) b->trim_fading = 0;
    return now;
}

// Rate control, once per pull of `count` frames: priming, refilling and
// settling first, then the drift correction of a settled queue.
void control_rate(rab_bridge* b, int count) {
    const rab_config& c = b->config;
    b->fill_ms = fill_of(b);
    if (!b->primed) {
        if (b->fill_ms < b->prime_level_ms) return;
        b->primed = 1;
        start_settling(b);
    } else if (b->refilling) {
        if (b->fill_ms < b->refill_level_ms) return;
        b->refilling = 0;
        start_settling(b);
    }
    if (b->settle_frames_left > 0) {
        // The correction holds while the queue's mean level is measured.
        b->settle_fill_sum += b->fill_ms;
        b->settle_pulls += 1;
        b->settle_frames_left -= std::max(count, 0);
        if (b->settle_frames_left > 0) return;
        b->settle_frames_left = 0;
        // A mean of 70 ms against a target of 50 drops 20 ms, or 960 frames at 48000 Hz.
        trim_excess(b, b->settle_fill_sum / static_cast<double>(b->settle_pulls) - c.target_ms);
        b->smoothed_error = 0.0;
        return;
    }
    // Inside the dead band the error is 0; outside it is relative to the target, so 60 ms against
    // 50 gives 0.2.
    double error = 0.0;
    if (!(b->fill_ms > c.target_ms - c.deadband_ms && b->fill_ms < c.target_ms + c.deadband_ms))
        error = (b->fill_ms - c.target_ms) / c.target_ms;
    // With the defaults each pull closes about 14% of the gap to the new error. A steady 0.2 asks
    // for a correction of 0.004, approached by at most 0.00009 per pull, so in no fewer than 45
    // pulls. A positive correction reads faster and drains the queue.
    b->smoothed_error += (12.0 / (c.smoothing + 12.0)) * (error - b->smoothed_error);
    const double desired = std::clamp(c.gain * b->smoothed_error, -c.max_correction, c.max_correction);
    const double limit = c.slew_percent / 100.0 * 0.012;
    b->correction += std::clamp(desired - b->correction, -limit, limit);
    if (b->smoothed_error * c.target_ms > kTrimMarginMs) start_settling(b);
}

}  // namespace

void rab_config_defaults(rab_config* out) {
    if (out == nullptr) return;
    *out = rab_config{};
    out->channels = 2;
    out->in_rate = 48000;
    out->out_rate = 48000;
    out->taps = 32;
    out->phases = 512;
    out->target_ms = 50;
    out->headroom_ms = 150;
    out->gain = 0.02;
    out->max_correction = 0.005;
    out->smoothing = 75;
    out->slew_percent = 0.75;
    out->deadband_ms = 1;
    out->reserved_a = 12;
    out->reserved_b = 105;
    out->prime_ms = 0;
    out->stretch = 1;
    out->stretch_min_ms = 5;
    out->stretch_max_ms = 25;
    out->crossfade_ms = 4;
    out->stretch_limit_ms = 80;
}

int rab_init(rab_bridge* bridge, const rab_config* config) {
    if (bridge == nullptr || config == nullptr) return 1;
    // The config is copied before the bridge is cleared, so it may point into the bridge itself.
    // Codes 1 to 5 return with the bridge untouched.
    const rab_config c = *config;
    if (c.channels != 1 && c.channels != 2) return 2;
    if (c.taps < 4 || c.taps % 2 != 0) return 3;
    if (c.phases < 16) return 4;
    if (!(c.in_rate > 0) || !(c.out_rate > 0)) return 5;

    // Pointers the bridge held are overwritten, not freed: call rab_free before setting up an
    // active bridge again.
    std::memset(bridge, 0, sizeof *bridge);
    bridge->config = c;
    bridge->half = c.taps / 2;

    const std::size_t coefficients = static_cast<std::size_t>(c.phases) * static_cast<std::size_t>(c.taps);
    bridge->filter = static_cast<float*>(std::malloc(coefficients * sizeof(float)));
    if (bridge->filter == nullptr) return 6;

    // Blackman-windowed sinc, one row per sub-sample position, each row
    // normalised to unity gain at DC.
    const double fc = c.in_rate <= c.out_rate ? 0.92 : 0.92 * c.out_rate / c.in_rate;
    const double half = bridge->half;
    for (int p = 0; p < c.phases; ++p) {
        float* row = bridge->filter + static_cast<std::size_t>(p) * c.taps;
        double sum = 0.0;
        for (int j = 0; j < c.taps; ++j) {
            const double x = (j + 1 - half) - static_cast<double>(p) / c.phases;
            const double u = x / half;
            const double w = (u > -1.0 && u < 1.0)
                                 ? 0.42 - 0.5 * std::cos(kPi * (u + 1.0)) + 0.08 * std::cos(2.0 * kPi * (u + 1.0))
                                 : 0.0;
            // At x = 0 the sinc takes its limit, fc. When the output rate is lower, fc shrinks
            // with it: 96000 to 48000 gives 0.46, which attenuates content the output could not
            // represent.
            const double s = std::fabs(x * fc) < 1e-9 ? fc : fc * std::sin(kPi * x * fc) / (kPi * x * fc);
            row[j] = static_cast<float>(w * s);
            sum += row[j];
        }
        // Without this, rows would have slightly different gains and the level would ripple as the
        // position moves through the phases.
        if (sum > 1e-12) {
            const float scale = static_cast<float>(1.0 / sum);
            for (int j = 0; j < c.taps; ++j) row[j] *= scale;
        }
    }

    // The ring must hold more than the prime and refill levels, or output could wait for a level
    // the queue cannot reach. The defaults give 150 ms, 7200 frames at 48000 Hz, to which the
    // filter's span is added.
    const double span_ms = std::max({c.headroom_ms, c.target_ms + 40.0, c.prime_ms + 40.0});
    const double frames = std::floor(span_ms * c.in_rate / 1000.0);
    // A length no allocation could hold fails like a failed allocation.
    if (!(frames >= 0.0 && frames < 4.0e12)) {
        std::free(bridge->filter);
        bridge->filter = nullptr;
        return 7;
    }
    bridge->capacity = static_cast<std::int64_t>(frames) + c.taps + 2;
    bridge->ring = static_cast<float*>(
        std::calloc(static_cast<std::size_t>(bridge->capacity) * c.channels, sizeof(float)));
    if (bridge->ring == nullptr) {
        std::free(bridge->filter);
        bridge->filter = nullptr;
        return 7;
    }

    // The first position at which the filter's earliest tap is frame 0.
    bridge->read_pos = bridge->half - 1;
    bridge->step = c.in_rate / c.out_rate;
    bridge->prime_level_ms = std::max(c.prime_ms, c.target_ms);
    // With the defaults both levels are 50 ms; a prime_ms of 100 would give 100 to start and 70 to
    // refill.
    bridge->refill_level_ms = std::min(bridge->prime_level_ms, c.target_ms + kTrimMarginMs);
    return 0;
}

// Releases the buffers the bridge owns, not the struct. With the pointers cleared, a second call
// does nothing and later pushes and pulls return at once.
void rab_free(rab_bridge* bridge) {
    if (bridge == nullptr) return;
    std::free(bridge->filter);
    std::free(bridge->ring);
    bridge->filter = nullptr;
    bridge->ring = nullptr;
}

void rab_push(rab_bridge* bridge, const std::int16_t* frames, int count) {
    if (bridge == nullptr || bridge->ring == nullptr || frames == nullptr || count <= 0) return;
    const int channels = bridge->config.channels;
    for (int n = 0; n < count; ++n) {
        // The slot about to be written must not hold a frame still to be read. If only a trim's
        // old stream is in the way, ending its fade makes room; otherwise one unplayed frame is
        // lost per frame pushed, so the newest input is kept.
        const double full = static_cast<double>(bridge->capacity - 1);
        if (static_cast<double>(bridge->write_pos) - oldest_read(bridge) >= full) {
            bridge->trim_fading = 0;  // the fade's old stream is overwritten: it ends here
            if (static_cast<double>(bridge->write_pos) - bridge->read_pos >= full) {
                bridge->read_pos += 1;  // give up the oldest input frame
                bridge->overflow_drops += 1;
            }
        }
        float* slot = bridge->ring + (bridge->write_pos % static_cast<std::uint64_t>(bridge->capacity)) * channels;
        for (int c = 0; c < channels; ++c) slot[c] = static_cast<float>(frames[n * channels + c]) * (1.0f / 32768.0f);
        bridge->write_pos += 1;
    }
    bridge->frames_pushed += static_cast<std::uint64_t>(count);
}

void rab_pull(rab_bridge* bridge, std::int16_t* out, int count) {
    if (bridge == nullptr || bridge->ring == nullptr) return;
    rab_bridge* b = bridge;
    const rab_config& c = b->config;

    // With no output buffer the rate control still runs, but nothing is played and settling does
    // not count down.
    control_rate(b, out != nullptr ? count : 0);  // settling is measured in frames played
    b->last_correction = b->correction;
    b->step = (c.in_rate / c.out_rate) * (1.0 + b->correction);

    if (count <= 0 || out == nullptr) return;

    // A full fade lasts 3 ms, 144 frames at 48000 Hz.
    const double fade_step = 1.0 / (0.003 * c.out_rate);
    // At least 1, since the fades divide by it.
    const double xfade = std::max(1.0, c.crossfade_ms * c.in_rate / 1000.0);
    const std::int64_t half = b->half;
    const double stretch_limit_frames = c.stretch_limit_ms * c.out_rate / 1000.0;

    for (int n = 0; n < count; ++n) {
        Frame f;
        const std::int64_t whole = static_cast<std::int64_t>(std::floor(b->read_pos));
        const std::int64_t write = static_cast<std::int64_t>(b->write_pos);
        // Both ends of the filter must lie on pushed frames: floor + half below write_pos, and
        // floor - half + 1 not below 0.
        const bool data = half + whole < write && whole - half >= -1;
        if (b->primed && !b->refilling && !data) {
            // Run dry: stretch, hold, and play again only once refilled.
            b->refilling = 1;
            b->trim_fading = 0;
            b->settle_frames_left = 0;
        }
        if (!b->primed) {
            f.v[0] = b->last_left;
            f.v[1] = b->last_right;
            move_gain(b, 0.0, fade_step);
        } else if (!b->refilling) {
            // Real input ends the dry spell: the next one searches for a fresh loop and gets the
            // full stretch allowance.
            b->stretching = 0;
            b->stretch_frames = 0;
            f = evaluate(b, b->read_pos);
            if (b->trim_fading) f = fade_from_trimmed(b, f, xfade);
            b->read_pos += b->step;
            b->last_left = f.v[0];
            b->last_right = f.v[1];
            move_gain(b, 1.0, fade_step);
        } else if (c.stretch != 0 &&
                   (c.stretch_limit_ms <= 0 || static_cast<double>(b->stretch_frames) < stretch_limit_frames) &&
                   write > 2 * half + 4) {
            f = stretch_frame(b, xfade);
            b->last_left = f.v[0];
            b->last_right = f.v[1];
            move_gain(b, 1.0, fade_step);
        } else {
            // Reached when stretching is off, has used up its limit or lacks history. read_pos
            // stays put, so playback later resumes where it stopped.
            f.v[0] = b->last_left;
            f.v[1] = b->last_right;
            // Frames spent waiting for the refill level with enough input already present are not
            // counted.
            if (write <= half + whole) b->underruns += 1;
            move_gain(b, 0.0, fade_step);
        }
        for (int ch = 0; ch < c.channels; ++ch) out[n * c.channels + ch] = to_s16(f.v[ch] * b->gain_now);
    }
    b->frames_pulled += static_cast<std::uint64_t>(count);
}

// Measures the queue now, whereas rab_get_stats reports the level taken at the start of the last
// pull.
double rab_fill_ms(const rab_bridge* bridge) { return bridge == nullptr ? 0.0 : fill_of(bridge); }

void rab_get_stats(const rab_bridge* bridge, rab_stats* out) {
    if (bridge == nullptr || out == nullptr) return;
    out->frames_pushed = bridge->frames_pushed;
    out->frames_pulled = bridge->frames_pulled;
    out->underruns = bridge->underruns;
    out->overflow_drops = bridge->overflow_drops;
    out->stretched_frames = bridge->stretched_frames;
    out->stretch_events = bridge->stretch_events;
    out->fill_ms = bridge->fill_ms;
    out->last_correction = bridge->last_correction;
}
