#include "machine/audio/resample_bridge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "tests/support/audio_capture.h"

namespace {

// The configuration the host window uses, for a 48 kHz device.
rab_config window_config(double out_rate = 48000) {
    rab_config c;
    rab_config_defaults(&c);
    c.in_rate = 65536;
    c.out_rate = out_rate;
    c.target_ms = 60;
    c.headroom_ms = 150;
    c.prime_ms = 250;
    return c;
}

struct Bridge {
    explicit Bridge(const rab_config& c) { result = rab_init(&b, &c); }
    ~Bridge() { rab_free(&b); }
    rab_bridge b{};
    int result = -1;
};

// A 1 kHz sine (amplitude 0.5) at 65536 Hz, continued across calls.
struct Sine {
    double freq = 1000.0;
    double rate = 65536.0;
    unsigned long long n = 0;
    std::vector<std::int16_t> next(int frames) {
        std::vector<std::int16_t> out(2 * frames);
        for (int i = 0; i < frames; ++i, ++n) {
            auto v = static_cast<std::int16_t>(
                std::lround(16384.0 * std::sin(2.0 * std::numbers::pi * freq * static_cast<double>(n) / rate)));
            out[2 * i] = v;
            out[2 * i + 1] = v;
        }
        return out;
    }
};

TEST(ResampleBridge, InitRejectsBadConfigurations) {
    struct Case {
        void (*change)(rab_config&);
        int expected;
    };
    const Case cases[] = {
        {[](rab_config&) {}, 0},
        {[](rab_config& c) { c.channels = 3; }, 2},
        {[](rab_config& c) { c.channels = 0; }, 2},
        {[](rab_config& c) { c.taps = 31; }, 3},
        {[](rab_config& c) { c.taps = 2; }, 3},
        {[](rab_config& c) { c.phases = 8; }, 4},
        {[](rab_config& c) { c.in_rate = 0; }, 5},
        {[](rab_config& c) { c.out_rate = -1; }, 5},
        {[](rab_config& c) { c.out_rate = std::nan(""); }, 5},
    };
    for (const Case& k : cases) {
        rab_config c = window_config();
        k.change(c);
        Bridge br(c);
        EXPECT_EQ(br.result, k.expected);
    }
    rab_config c = window_config();
    rab_bridge b{};
    EXPECT_EQ(rab_init(nullptr, &c), 1);
    EXPECT_EQ(rab_init(&b, nullptr), 1);
    rab_free(nullptr);
}

TEST(ResampleBridge, WindowConfigurationSizesTheRing) {
    Bridge br(window_config());
    ASSERT_EQ(br.result, 0);
    EXPECT_EQ(br.b.capacity, 19039);
    EXPECT_EQ(br.b.half, 16);
    EXPECT_DOUBLE_EQ(br.b.read_pos, 15.0);
    EXPECT_DOUBLE_EQ(br.b.step, 65536.0 / 48000.0);
    EXPECT_DOUBLE_EQ(br.b.prime_level_ms, 250.0);
}

TEST(ResampleBridge, EveryFilterRowSumsToOne) {
    for (double out_rate : {48000.0, 96000.0, 22050.0}) {
        Bridge br(window_config(out_rate));
        ASSERT_EQ(br.result, 0);
        for (int p = 0; p < br.b.config.phases; ++p) {
            double sum = 0.0;
            for (int j = 0; j < br.b.config.taps; ++j) sum += br.b.filter[p * br.b.config.taps + j];
            ASSERT_NEAR(sum, 1.0, 1e-5) << "phase " << p << " out " << out_rate;
        }
    }
}

TEST(ResampleBridge, SilentUntilThePrimeLevelIsReached) {
    Bridge br(window_config());
    std::vector<std::int16_t> loud(2 * 16398, 20000);
    rab_push(&br.b, loud.data(), 16398);  // 16383 frames beyond the read position: just short of 250 ms
    std::vector<std::int16_t> out(2 * 256, 1);
    rab_pull(&br.b, out.data(), 256);
    for (std::int16_t v : out) ASSERT_EQ(v, 0);
    EXPECT_EQ(br.b.primed, 0);
    EXPECT_DOUBLE_EQ(br.b.read_pos, 15.0);

    rab_push(&br.b, loud.data(), 1);
    rab_pull(&br.b, out.data(), 256);
    EXPECT_EQ(br.b.primed, 1);
    // The gain ramps up over 3 ms (144 frames at 48 kHz).
    EXPECT_NEAR(out[0], 20000 / 144, 1);
    EXPECT_NEAR(out[2 * 99], 20000 * 100 / 144, 2);
    EXPECT_NEAR(out[2 * 200], 20000, 2);
}

TEST(ResampleBridge, OverfullInputDropsTheOldestFrames) {
    Bridge br(window_config());
    std::vector<std::int16_t> frames(2 * 19053, 0);
    rab_push(&br.b, frames.data(), 19053);
    EXPECT_EQ(br.b.overflow_drops, 0u);
    rab_push(&br.b, frames.data(), 1);
    EXPECT_EQ(br.b.overflow_drops, 1u);
    EXPECT_DOUBLE_EQ(static_cast<double>(br.b.write_pos) - br.b.read_pos, 19038.0);
    rab_push(&br.b, frames.data(), 500);
    EXPECT_EQ(br.b.overflow_drops, 501u);
    EXPECT_DOUBLE_EQ(static_cast<double>(br.b.write_pos) - br.b.read_pos, 19038.0);
    rab_stats s;
    rab_get_stats(&br.b, &s);
    EXPECT_EQ(s.frames_pushed, 19554u);
}

TEST(ResampleBridge, DeadbandExcludesItsEdges) {
    // 1000 Hz input: one frame is one millisecond; the read position starts at 1.
    struct Case {
        int frames;  // pushed before the measuring pull; fill = frames - 1 ms
        int sign;    // of the correction after one pull
    };
    const Case cases[] = {{61, 0}, {62, 1}, {60, -1}, {70, 1}};
    for (const Case& k : cases) {
        rab_config c = window_config();
        c.in_rate = 1000;
        c.out_rate = 1000;
        c.taps = 4;
        c.prime_ms = 0;
        Bridge br(c);
        ASSERT_EQ(br.result, 0);
        std::vector<std::int16_t> frames(2 * 100, 0);
        rab_push(&br.b, frames.data(), 61);
        // Primed at the target; it settles there, one frame in, one out.
        for (int i = 0; i < 200; ++i) {
            rab_pull(&br.b, frames.data(), 1);
            rab_push(&br.b, frames.data(), 1);
        }
        ASSERT_EQ(br.b.settle_frames_left, 0.0);
        ASSERT_EQ(br.b.trims, 0u) << "settled at the target";
        if (k.frames > 61) rab_push(&br.b, frames.data(), k.frames - 61);
        if (k.frames < 61) rab_pull(&br.b, frames.data(), 61 - k.frames);
        rab_pull(&br.b, nullptr, 0);
        EXPECT_DOUBLE_EQ(br.b.fill_ms, k.frames - 1.0);
        int sign = (br.b.correction > 0) - (br.b.correction < 0);
        EXPECT_EQ(sign, k.sign) << "fill " << br.b.fill_ms;
    }
}

TEST(ResampleBridge, SineKeepsItsFrequencyAndAmplitude) {
    rab_config c = window_config();
    c.prime_ms = 0;
    Bridge br(c);
    Sine sine;
    // Keep the fill at the target when each pull starts: 60 ms minus one push.
    const double per_pull = 1024.0 * 65536.0 / 48000.0;
    auto pre = sine.next(static_cast<int>(std::ceil(60 * 65.536 - per_pull)) + 15 + 2);
    rab_push(&br.b, pre.data(), static_cast<int>(pre.size() / 2));
    double owed = 0.0;
    std::vector<float> out;
    std::vector<std::int16_t> block(2 * 1024);
    for (int pull = 0; pull < 47 * 4; ++pull) {
        owed += per_pull;
        int n = static_cast<int>(owed);
        owed -= n;
        auto in = sine.next(n);
        rab_push(&br.b, in.data(), n);
        rab_pull(&br.b, block.data(), 1024);
        for (int i = 0; i < 1024; ++i) out.push_back(block[2 * i]);
    }
    EXPECT_EQ(br.b.underruns, 0u);
    EXPECT_LT(std::fabs(br.b.correction), 0.001);

    // The last two seconds: rising zero crossings give the frequency, the RMS
    // over whole periods the amplitude.
    const size_t from = out.size() - 96000;
    double first_cross = -1, last_cross = -1;
    int cycles = -1;
    for (size_t i = from + 1; i < out.size(); ++i) {
        if (out[i - 1] < 0 && out[i] >= 0) {
            double t = (i - 1) + out[i - 1] / (out[i - 1] - out[i]);
            if (first_cross < 0) first_cross = t;
            last_cross = t;
            ++cycles;
        }
    }
    const double freq = cycles * 48000.0 / (last_cross - first_cross);
    EXPECT_NEAR(freq, 1000.0, 1.0);

    double energy = 0.0;
    const size_t a = static_cast<size_t>(std::ceil(first_cross));
    const size_t b = static_cast<size_t>(std::floor(last_cross));
    for (size_t i = a; i <= b; ++i) energy += double{out[i]} * out[i];
    const double amplitude = std::sqrt(2.0 * energy / static_cast<double>(b - a + 1));
    const double db = 20.0 * std::log10(amplitude / 16384.0);
    EXPECT_LT(std::fabs(db), 0.1) << "amplitude " << amplitude;
}

// Producer and consumer run on clocks that differ by `drift`; the returned
// fill levels are those seen at each pull.
std::vector<double> run_with_drift(double drift, double seconds, rab_stats& stats) {
    rab_config c = window_config();
    c.prime_ms = 0;
    Bridge br(c);
    Sine sine;
    std::vector<std::int16_t> block(2 * 1024);
    std::vector<double> fills;
    const double push_period = 1.0 / 59.7275;
    const double pull_period = 1024.0 / 48000.0;
    const double frames_per_push = 65536.0 * (1.0 + drift) / 59.7275;
    double next_push = 0.0, next_pull = 0.0, owed = 0.0;
    while (next_pull < seconds) {
        if (next_push <= next_pull) {
            owed += frames_per_push;
            int n = static_cast<int>(owed);
            owed -= n;
            auto in = sine.next(n);
            rab_push(&br.b, in.data(), n);
            next_push += push_period;
        } else {
            rab_pull(&br.b, block.data(), 1024);
            fills.push_back(br.b.fill_ms);
            next_pull += pull_period;
        }
    }
    rab_get_stats(&br.b, &stats);
    return fills;
}

TEST(ResampleBridge, FillConvergesToTheTargetUnderClockDrift) {
    for (double drift : {0.003, -0.003}) {
        rab_stats stats{};
        std::vector<double> fills = run_with_drift(drift, 40.0, stats);
        const size_t n = fills.size();
        auto mean = [&](size_t from, size_t to) {
            double s = 0;
            for (size_t i = from; i < to; ++i) s += fills[i];
            return s / static_cast<double>(to - from);
        };
        const double late = mean(n - n / 4, n);
        const double earlier = mean(n / 2, n - n / 4);
        // A proportional control settles a little off target: drift / gain
        // of it (0.3% / 0.02 = 15% of 60 ms).
        EXPECT_NEAR(late, 60.0 + 60.0 * drift / 0.02, 3.0) << "drift " << drift;
        EXPECT_NEAR(late, earlier, 0.5) << "still moving, drift " << drift;
        EXPECT_NEAR(stats.last_correction, drift, 0.0005);
        // Only the one trim at settling dropped input: the primed queue
        // stood a push above the target.
        EXPECT_LT(stats.overflow_drops, 20 * 65.536);
        EXPECT_EQ(stats.underruns, 0u);
    }
}

TEST(ResampleBridge, UnderrunLoopsAtMost80MsThenFadesWithin3Ms) {
    Bridge br(window_config());
    Sine sine;
    auto in = sine.next(19000);  // 290 ms
    rab_push(&br.b, in.data(), 19000);

    std::vector<std::int16_t> out;
    std::int16_t frame[2];
    long stretch_start = -1;
    for (int i = 0; i < 30000; ++i) {
        std::uint64_t before = br.b.stretched_frames;
        rab_pull(&br.b, frame, 1);
        if (stretch_start < 0 && br.b.stretched_frames > before) stretch_start = i;
        out.push_back(frame[0]);
    }
    ASSERT_GT(stretch_start, 0);
    EXPECT_EQ(br.b.stretched_frames, 3840u);  // 80 ms at 48 kHz
    EXPECT_EQ(br.b.stretch_events, 1u);
    EXPECT_GT(br.b.underruns, 0u);
    EXPECT_GE(br.b.loop_length, 5 * 65.536 - 1);
    EXPECT_LE(br.b.loop_length, 25 * 65.536);

    // Every millisecond of the loop still carries the tone...
    for (long ms = 0; ms < 80; ++ms) {
        int peak = 0;
        for (long i = stretch_start + ms * 48; i < stretch_start + (ms + 1) * 48; ++i) peak = std::max(peak, std::abs(int{out[i]}));
        EXPECT_GT(peak, 14000) << "ms " << ms;
    }
    // ...and 3 ms after it ends the output is silent for good.
    const long held = stretch_start + 3840;
    EXPECT_NE(out[held], 0);
    for (size_t i = held + 144; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;

    // New input resumes playback where the data ran out, once it has
    // refilled the queue to 20 ms above the target: short of that it stays
    // silent.
    EXPECT_DOUBLE_EQ(br.b.refill_level_ms, 80.0);
    auto more = sine.next(5200);  // 79.3 ms
    rab_push(&br.b, more.data(), 5200);
    std::vector<std::int16_t> resumed(2 * 400);
    rab_pull(&br.b, resumed.data(), 400);
    for (std::int16_t v : resumed) ASSERT_EQ(v, 0);
    more = sine.next(60);
    rab_push(&br.b, more.data(), 60);
    rab_pull(&br.b, resumed.data(), 400);
    EXPECT_EQ(br.b.stretching, 0);
    EXPECT_EQ(br.b.refilling, 0);
    EXPECT_GT(std::abs(int{resumed[2 * 399]}) + std::abs(int{resumed[2 * 390]}), 0);
}

// A windowed session in miniature: the machine pushes one video frame of a
// 1 kHz sine at a time (59.7275 Hz), the device pulls 1024 frames at 48 kHz,
// both on exact clocks unless the device runs `device_drift` off. Between
// `gap_from` and `gap_to` seconds nothing is pushed (fast-forward drops the
// sound); at `burst_at` the machine pushes `burst_ms` of extra input at once.
struct Session {
    double device_drift = 0.0;
    double gap_from = -1, gap_to = -1;
    double burst_at = -1, burst_ms = 0;
};

struct SessionRun {
    std::vector<std::int16_t> out;  // left channel at 48 kHz
    std::vector<double> pull_time, fill;
    std::vector<double> correction;
    rab_stats stats{};
    std::uint64_t trims = 0;
};

SessionRun run_session(const Session& s, double seconds) {
    Bridge br(window_config());
    Sine sine;
    SessionRun r;
    std::vector<std::int16_t> block(2 * 1024);
    const double push_period = 1.0 / 59.7275;
    const double pull_period = 1024.0 / (48000.0 * (1.0 + s.device_drift));
    double next_push = 0.0, next_pull = 0.0, owed = 0.0;
    bool burst_done = false;
    while (next_pull < seconds) {
        if (next_push <= next_pull) {
            owed += 65536.0 / 59.7275;
            const int n = static_cast<int>(owed);
            owed -= n;
            auto in = sine.next(n);
            if (next_push < s.gap_from || next_push >= s.gap_to) rab_push(&br.b, in.data(), n);
            if (!burst_done && s.burst_at >= 0 && next_push >= s.burst_at) {
                burst_done = true;
                const int extra = static_cast<int>(s.burst_ms * 65.536);
                auto more = sine.next(extra);
                rab_push(&br.b, more.data(), extra);
            }
            next_push += push_period;
        } else {
            rab_pull(&br.b, block.data(), 1024);
            for (int i = 0; i < 1024; ++i) r.out.push_back(block[2 * i]);
            r.pull_time.push_back(next_pull);
            r.fill.push_back(br.b.fill_ms);
            r.correction.push_back(br.b.correction);
            next_pull += pull_period;
        }
    }
    rab_get_stats(&br.b, &r.stats);
    r.trims = br.b.trims;
    return r;
}

// Fill levels (ms) at the pulls from `from` seconds on: least and most.
std::pair<double, double> fill_range(const SessionRun& r, double from, double to = 1e9) {
    double lo = 1e9, hi = -1e9;
    for (size_t i = 0; i < r.fill.size(); ++i) {
        if (r.pull_time[i] < from || r.pull_time[i] >= to) continue;
        lo = std::min(lo, r.fill[i]);
        hi = std::max(hi, r.fill[i]);
    }
    return {lo, hi};
}

// Primed at 250 ms, the queue is at its 60 ms target within half a second,
// by one dropped stretch of input and no change of pitch: the correction
// never moves past drift size and the tone is in tune from the first second.
// Events that leave the queue empty (the machine stops pushing, as in
// fast-forward) or too full (a burst) are brought back the same way.
TEST(ResampleBridge, QueueReachesItsTargetAtOnceAndPlaysInTune) {
    struct Case {
        const char* name;
        Session session;
        double settled_from;  // seconds after which the fill stays within 60 +- 20 ms
        std::uint64_t trims;
    };
    const Case cases[] = {
        {"primed", {}, 0.5, 1},
        {"fast-forward for 400 ms", {.gap_from = 1.0, .gap_to = 1.4}, 1.8, 2},
        {"a burst of 150 ms", {.burst_at = 1.0, .burst_ms = 150}, 1.8, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const SessionRun r = run_session(k.session, 3.0);
        const auto [lo, hi] = fill_range(r, k.settled_from);
        EXPECT_GE(lo, 40.0);
        EXPECT_LE(hi, 80.0);
        EXPECT_EQ(r.trims, k.trims);
        EXPECT_EQ(r.stats.underruns == 0, k.session.gap_from < 0) << "only the gap runs dry";
        for (size_t i = 0; i < r.correction.size(); ++i) {
            ASSERT_LE(std::fabs(r.correction[i]), 0.0025) << "pull " << i << " at " << r.pull_time[i] << " s";
        }
        const double from = std::max(1.0, k.settled_from);
        EXPECT_NEAR(kvtest::tone_frequency(r.out, 1, 48000, from, 3.0, 1000.0), 1000.0, 1.0);
    }

    // What the primed queue dropped: its mean excess over the target while
    // it settled, about the 190 ms between the prime level and the target.
    const SessionRun primed = run_session({}, 1.0);
    EXPECT_GE(primed.stats.overflow_drops, static_cast<std::uint64_t>(175 * 65.536));
    EXPECT_LE(primed.stats.overflow_drops, static_cast<std::uint64_t>(205 * 65.536));
}

// The trim cross-fades from the dropped input to the kept: the output never
// steps further between two frames than the sine itself does.
TEST(ResampleBridge, TrimIsCrossFadedWithoutAClick) {
    const SessionRun r = run_session({}, 1.0);
    ASSERT_EQ(r.trims, 1u);
    // The sine's largest step at 48 kHz: 2 pi 1000 / 48000 of its amplitude.
    const double sine_step = 16384.0 * 2.0 * std::numbers::pi * 1000.0 / 48000.0;
    int largest = 0;
    for (size_t i = 1; i < r.out.size(); ++i) largest = std::max(largest, std::abs(r.out[i] - r.out[i - 1]));
    EXPECT_LE(largest, sine_step * 1.05);
    EXPECT_GE(largest, sine_step * 0.9) << "the tone played";
}

// A device that runs 2 % slow outpaces the largest correction: the queue
// still stays bounded, by further trims, without an overflow of the ring.
TEST(ResampleBridge, DeviceBeyondTheCorrectionKeepsTheQueueBounded) {
    const SessionRun r = run_session({.device_drift = -0.02}, 6.0);
    const auto [lo, hi] = fill_range(r, 1.0);
    EXPECT_GE(lo, 40.0);
    EXPECT_LE(hi, 110.0);
    EXPECT_GE(r.trims, 3u);
    EXPECT_EQ(r.stats.underruns, 0u);
}

TEST(ResampleBridge, MonoBridgeAndFillQuery) {
    rab_config c = window_config();
    c.channels = 1;
    c.prime_ms = 0;
    Bridge br(c);
    ASSERT_EQ(br.result, 0);
    std::vector<std::int16_t> in(6554, 8192);
    rab_push(&br.b, in.data(), 6554);
    EXPECT_NEAR(rab_fill_ms(&br.b), (6554 - 15) * 1000.0 / 65536, 1e-9);
    std::vector<std::int16_t> out(400);
    rab_pull(&br.b, out.data(), 400);
    EXPECT_NEAR(out[399], 8192, 2);
    rab_stats s;
    rab_get_stats(&br.b, &s);
    EXPECT_EQ(s.frames_pulled, 400u);
}

}  // namespace
