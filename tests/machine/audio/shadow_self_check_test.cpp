// The re-render self-check: what one window measures, and how the verifier
// turns windows into trust.
#include "machine/audio/shadow_self_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Pushes in one measuring window. The lag test's 40 entries for 2560 samples make an envelope
// entry 64 samples, so a window holds 1024 entries.
constexpr int kWindow = 65536;

// The -9 defaults lie outside the range of a correlation or a level ratio, so a result that was
// not written cannot pass for a measured one.
struct Measured {
    bool done = false;
    float corr = -9, ratio = -9;
    int pushes = 0;
};

// Pushes samples until a window completes (or `limit` pushes pass).
template <typename Signal>
Measured measure(gba::ShadowSelfCheck& check, Signal signal, int limit = kWindow) {
    // The signal fills a and b with the hardware pair and c and d with the canonical pair. The
    // index i restarts at 0 on each call while the check keeps its state, so a second call
    // continues with the same followers.
    Measured m;
    for (int i = 0; i < limit && !m.done; ++i) {
        float a, b, c, d;
        signal(i, a, b, c, d);
        m.done = check.push(a, b, c, d, m.corr, m.ratio);
        m.pushes = i + 1;
    }
    return m;
}

// A level that swells and fades a few times a second.
float swell(int i) { return 0.3f + 0.2f * std::sin(static_cast<float>(i) * 0.0005f); }

TEST(ShadowSelfCheck, Measurements) {
    struct Case {
        const char* name;
        void (*signal)(int, float&, float&, float&, float&);
        bool settle;  // one window first, so the envelope followers have reached the level
        bool done;
        float corr, ratio;
    };
    // The ratio is canonical level over hardware level, which is why a canonical copy at 1.3 times
    // the level reads 1.3 and a silent one reads 0.
    const Case cases[] = {
        {"constant levels correlate exactly", [](int, float& a, float& b, float& c, float& d) { a = b = c = d = 0.5f; },
         true, true, 1.0f, 1.0f},
        {"a copy at 1.3 times the level", [](int i, float& a, float& b, float& c, float& d) {
             a = b = swell(i);
             c = d = 1.3f * swell(i);
         }, false, true, 1.0f, 1.3f},
        {"canonical mix silent while the hardware plays", [](int i, float& a, float& b, float& c, float& d) {
             a = b = swell(i);
             c = d = 0;
         }, false, true, 0.0f, 0.0f},
        {"hardware too quiet: no measurement", [](int, float& a, float& b, float& c, float& d) {
             a = b = 0.001f;
             c = d = 0.5f;
         }, false, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gba::ShadowSelfCheck check;
        // Without this first window the followers' climb to 0.5 would be part of the measurement
        // and the levels would not be flat.
        if (c.settle) {
            ASSERT_TRUE(measure(check, c.signal).done);
        }
        const Measured m = measure(check, c.signal);
        EXPECT_EQ(m.done, c.done);
        // No window completed, so there is no correlation or ratio to compare; the zeros in the
        // table are fillers.
        if (!c.done) continue;
        EXPECT_EQ(m.pushes, kWindow);  // never before a full second of samples
        if (c.settle) {
            EXPECT_EQ(m.corr, 1.0f);  // flat hardware levels: exactly 1, no lag search
        }
        EXPECT_NEAR(m.corr, c.corr, 0.01);
        EXPECT_NEAR(m.ratio, c.ratio, 0.03);
        // A finished window leaves no history behind, so the next one is measured from its own
        // entries.
        EXPECT_TRUE(check.hist_a.empty());
    }
}

TEST(ShadowSelfCheck, FindsTheCanonicalMixRunningAhead) {
    // The canonical envelope leads the hardware one by 40 entries (2560
    // samples): within the lag search, so the correlation stays high.
    auto level = [](int i) { return 0.3f + 0.25f * std::sin(static_cast<float>(i) * 0.002f); };
    gba::ShadowSelfCheck check;
    // The sines are 2560 * 0.002 = 5.12 radians apart. Compared without any shift they would
    // correlate at only about cos(5.12) = 0.40, so a result above 0.98 depends on the lag search.
    const Measured m = measure(check, [&](int i, float& a, float& b, float& c, float& d) {
        a = b = level(i);
        c = d = level(i + 2560);
    });
    ASSERT_TRUE(m.done);
    EXPECT_GT(m.corr, 0.98f);
}

// Verdict 1 is a pass and 2 a failure; 0, seen in the calibration tests, means the window was not
// judged either way. Trust changes only after enough verdicts, so each case checks the verdicts
// one by one and the trust state at the end.
TEST(ShadowVerifier, WindowsToTrust) {
    struct Window {
        float corr, ratio;
        int verdict;
    };
    struct Case {
        const char* name;
        bool start_trusted;
        std::vector<Window> windows;
        bool trusted;
        std::uint64_t reverts;
        std::uint32_t passes_needed;
    };
    // Two pairs of failures with one pass between them still revert, so a single pass does not
    // wipe out earlier failures, while strict alternation keeps trust. Failures that arrive after
    // the revert add no further revert, and regaining trust leaves passes_needed at 2.
    const Case cases[] = {
        {"the first pass grants trust", false, {{0.9f, 1.0f, 1}}, true, 0, 1},
        {"ratio 6.0 fails at once", false, {{0.95f, 6.0f, 2}}, false, 0, 1},
        {"ratio 0.1 fails at once", false, {{0.95f, 0.1f, 2}}, false, 0, 1},
        {"fail x3 reverts", true, {{0.1f, 1, 2}, {0.1f, 1, 2}, {0.1f, 1, 2}}, false, 1, 2},
        {"fail fail pass fail fail reverts",
         true,
         {{0.1f, 1, 2}, {0.1f, 1, 2}, {0.9f, 1, 1}, {0.1f, 1, 2}, {0.1f, 1, 2}},
         false, 1, 2},
        {"fail pass fail pass fail keeps trust",
         true,
         {{0.1f, 1, 2}, {0.9f, 1, 1}, {0.1f, 1, 2}, {0.9f, 1, 1}, {0.1f, 1, 2}},
         true, 0, 1},
        {"after a revert two passes in a row regain trust",
         true,
         {{0.1f, 1, 2}, {0.1f, 1, 2}, {0.1f, 1, 2}, {0.9f, 1, 1}, {0.1f, 1, 2}, {0.9f, 1, 1}, {0.9f, 1, 1}},
         true, 1, 2},
        {"a fail between passes restarts the count",
         true,
         {{0.1f, 1, 2}, {0.1f, 1, 2}, {0.1f, 1, 2}, {0.9f, 1, 1}, {0.1f, 1, 2}, {0.9f, 1, 1}},
         false, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gba::ShadowVerifier v;
        // A new verifier needs just one pass, so this single window is enough to start the case
        // trusted.
        if (c.start_trusted) v.judge_window(0.9f, 1.0f);
        ASSERT_EQ(v.trusted, c.start_trusted);
        for (const Window& w : c.windows) EXPECT_EQ(v.judge_window(w.corr, w.ratio), w.verdict);
        EXPECT_EQ(v.trusted, c.trusted);
        EXPECT_EQ(v.reverts, c.reverts);
        EXPECT_EQ(v.passes_needed, c.passes_needed);
    }
}

TEST(ShadowVerifier, RevertsDoubleThePassesNeededUpToSixteen) {
    gba::ShadowVerifier v;
    const std::uint32_t expected[] = {2, 4, 8, 16, 16};
    for (std::uint32_t needed : expected) {
        while (!v.trusted) v.judge_window(0.9f, 1.0f);
        // Three failures in a row cost the trust won above. The loop before this needs 1, 2, 4, 8
        // and then 16 passes in the successive rounds, because regaining trust does not lower the
        // requirement again.
        for (int i = 0; i < 3; ++i) v.judge_window(0.1f, 1.0f);
        EXPECT_FALSE(v.trusted);
        EXPECT_EQ(v.passes_needed, needed);
    }
    EXPECT_EQ(v.reverts, 5u);
    // The text carries the numbers of the last failing window, 0.1 and 1.0, printed with two
    // decimals.
    EXPECT_EQ(v.message, "shadow/canon correlation 0.10, level ratio 1.00 (driver variant or unsupported feature)");
}

// Well-correlated windows whose level is merely off are collected as samples instead of being
// failed. Three ratios close together, 1.3, 1.28 and 1.32, settle the gain at 1 / 1.3, about
// 0.769, which brings the canonical level back to the hardware's.
TEST(ShadowVerifier, CalibratesOnceFromSteadyRatios) {
    gba::ShadowVerifier v;
    EXPECT_EQ(v.judge_window(0.95f, 1.3f), 0);
    EXPECT_EQ(v.judge_window(0.95f, 1.28f), 0);
    EXPECT_FALSE(v.calibrated);
    EXPECT_EQ(v.judge_window(0.95f, 1.32f), 0);
    EXPECT_TRUE(v.calibrated);
    EXPECT_NEAR(v.gain, 1 / 1.3f, 1e-4);
    // The loose rule from now on: 1.3 passes, and the strict rule's at-once
    // failure bounds no longer apply to ratios the loose rule judges.
    EXPECT_EQ(v.judge_window(0.95f, 1.3f), 1);
    // These two windows bracket the loose rule: it accepts a correlation of 0.6 and a ratio of
    // 1.5, but its upper ratio bound lies below 1.7.
    EXPECT_EQ(v.judge_window(0.6f, 1.5f), 1);
    EXPECT_EQ(v.judge_window(0.95f, 1.7f), 2);
}

TEST(ShadowVerifier, UnsteadyRatiosFallBackToTheLooseBoundsAfterSixSamples) {
    gba::ShadowVerifier v;
    // Any three neighbours here include 0.6, 1.3 and 2.0, so no run of samples is steady enough to
    // calibrate from. After the sixth, windows are judged again without a gain having been set.
    const float ratios[] = {1.3f, 2.0f, 0.6f, 1.3f, 2.0f, 0.6f};
    for (float r : ratios) EXPECT_EQ(v.judge_window(0.95f, r), 0);
    EXPECT_FALSE(v.calibrated);
    EXPECT_EQ(v.judge_window(0.95f, 1.3f), 1);
    EXPECT_EQ(v.judge_window(0.95f, 2.0f), 2);
}

TEST(ShadowVerifier, CorrelationOnlyFailures) {
    struct Case {
        float corr, ratio;
        bool corr_only;
    };
    // Only the first case has an acceptable ratio, so only there is the correlation alone to
    // blame. The second also shows that poor correlation fails at once at ratio 2.0, where a
    // well-correlated window would be collected for calibration. The flag describes the latest
    // window, and the pass that follows clears it.
    for (const Case& c : {Case{0.4f, 1.0f, true}, Case{0.4f, 2.0f, false}, Case{0.95f, 6.0f, false}}) {
        gba::ShadowVerifier v;
        EXPECT_EQ(v.judge_window(c.corr, c.ratio), 2);
        EXPECT_EQ(v.corr_only_fail, c.corr_only);
        EXPECT_EQ(v.judge_window(0.9f, 1.0f), 1);
        EXPECT_FALSE(v.corr_only_fail);
    }
}

TEST(ShadowVerifier, PauseWithdrawsTrustLikeARevert) {
    gba::ShadowVerifier v;
    v.judge_window(0.9f, 1.0f);
    // One call does what otherwise takes repeated failures: trust goes, the revert is counted and
    // the passes needed double from 1 to 2. The caller's text takes the place of the measured
    // numbers.
    v.pause("paused by the player");
    EXPECT_FALSE(v.trusted);
    EXPECT_EQ(v.reverts, 1u);
    EXPECT_EQ(v.passes_needed, 2u);
    EXPECT_EQ(v.message, "paused by the player");
}

TEST(ShadowVerifier, JudgesFromSamples) {
    gba::ShadowVerifier v;
    int verdict = 0, pushes = 0;
    // judge returns 0 until a window is complete, so the first verdict must come on push 65536
    // exactly. The limit of three windows ends the loop if no verdict ever arrives.
    while (verdict == 0 && pushes < 3 * kWindow) {
        const float level = swell(pushes);
        verdict = v.judge(level, level, level, level);
        ++pushes;
    }
    EXPECT_EQ(verdict, 1);
    EXPECT_EQ(pushes, kWindow);
    EXPECT_TRUE(v.trusted);
}

}  // namespace
