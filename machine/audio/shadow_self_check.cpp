#include "machine/audio/shadow_self_check.h"

#include <cmath>
#include <cstdio>
#include <utility>

namespace gba {
namespace {

constexpr float kFollow = 0.0075f;
constexpr std::uint32_t kDecimation = 64;

// The hardware window is the last 968 entries; the canonical window slides up
// to 56 entries (3584 samples) earlier, in steps of 2.
constexpr std::size_t kLagMax = 56;
constexpr std::size_t kLagStep = 2;
constexpr std::size_t kLagWindow = ShadowSelfCheck::kWindowEntries - kLagMax;

double mean(const std::vector<float>& v) {
    double sum = 0;
    for (float x : v) sum += x;
    return sum / static_cast<double>(v.size());
}

// Pearson correlation of hw[hw_at..] with canon[canon_at..] over kLagWindow
// entries; false when either side is flat.
bool correlation(const std::vector<float>& hw, std::size_t hw_at, const std::vector<float>& canon,
                 std::size_t canon_at, double& out) {
    double mh = 0, mc = 0;
    for (std::size_t i = 0; i < kLagWindow; ++i) {
        mh += hw[hw_at + i];
        mc += canon[canon_at + i];
    }
    mh /= kLagWindow;
    mc /= kLagWindow;
    double shh = 0, scc = 0, shc = 0;
    for (std::size_t i = 0; i < kLagWindow; ++i) {
        const double h = hw[hw_at + i] - mh;
        const double c = canon[canon_at + i] - mc;
        shh += h * h;
        scc += c * c;
        shc += h * c;
    }
    if (shh <= 1e-12 || scc <= 1e-12) return false;
    out = shc / std::sqrt(shh * scc);
    return true;
}

bool within(float x, float lo, float hi) { return x >= lo && x <= hi; }

}  // namespace

void ShadowSelfCheck::clear_histories() {
    hist_a.clear();
    hist_b.clear();
    hist_r.clear();
    hist_l.clear();
}

bool ShadowSelfCheck::push(float a, float b, float c, float d, float& corr, float& ratio) {
    const float in[4] = {a, b, c, d};
    for (int i = 0; i < 4; ++i) env[i] += (std::fabs(in[i]) - env[i]) * kFollow;

    if (++decimator < kDecimation) return false;
    decimator = 0;
    hist_a.push_back(env[0]);
    hist_b.push_back(env[1]);
    hist_r.push_back(env[2]);
    hist_l.push_back(env[3]);
    if (hist_a.size() < kWindowEntries) return false;

    const double ma = mean(hist_a), mb = mean(hist_b), mr = mean(hist_r), ml = mean(hist_l);
    const double hw = (ma + mb) / 2;
    if (hw < kSilence) {
        clear_histories();
        return false;
    }
    const double level_ratio = ((mr + ml) / 2) / hw;

    double variance = 0;
    for (std::size_t i = 0; i < kWindowEntries; ++i) {
        const double da = hist_a[i] - ma, db = hist_b[i] - mb;
        variance += da * da + db * db;
    }
    variance /= static_cast<double>(kWindowEntries);

    double best = 0;
    bool any_lag = false;
    if (variance <= 1e-10) {
        best = 1;
    } else {
        // Best mean correlation over the lags; 0 when no lag had one.
        for (std::size_t lag = 0; lag <= kLagMax; lag += kLagStep) {
            double sum = 0, r = 0;
            int valid = 0;
            if (correlation(hist_a, kLagMax, hist_r, lag, r)) {
                sum += r;
                ++valid;
            }
            if (correlation(hist_b, kLagMax, hist_l, lag, r)) {
                sum += r;
                ++valid;
            }
            if (valid > 0 && (!any_lag || sum / valid > best)) best = sum / valid;
            any_lag = any_lag || valid > 0;
        }
    }

    corr = static_cast<float>(best);
    ratio = static_cast<float>(level_ratio);
    clear_histories();
    return true;
}

int ShadowVerifier::judge(float fifo_a, float fifo_b, float canon_r, float canon_l) {
    float corr = 0, ratio = 0;
    if (!check.push(fifo_a, fifo_b, canon_r, canon_l, corr, ratio)) return kNone;
    return judge_window(corr, ratio);
}

int ShadowVerifier::judge_window(float corr, float ratio) {
    const int verdict = classify(corr, ratio);
    if (verdict == kPass) {
        if (trusted) {
            if (fail_streak > 0) --fail_streak;
        } else if (++pass_streak >= passes_needed) {
            trusted = true;
            fail_streak = 0;
        }
        corr_only_fail = false;
    } else if (verdict == kFail) {
        if (!trusted) {
            pass_streak = 0;
        } else if (++fail_streak > 2) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "shadow/canon correlation %.2f, level ratio %.2f (driver variant or unsupported feature)",
                          static_cast<double>(corr), static_cast<double>(ratio));
            revert(text);
        }
        corr_only_fail = corr < 0.5f && within(ratio, 0.55f, 1.6f);
    }
    return verdict;
}

int ShadowVerifier::classify(float corr, float ratio) {
    const bool loose_ok = within(ratio, 0.55f, 1.6f);
    if (calibrated || corr < 0.7f) return loose_ok && corr >= 0.5f ? kPass : kFail;
    if (within(ratio, 0.85f, 1.15f)) return kPass;
    if (ratio < 0.2f || ratio > 5.0f) return kFail;
    if (ratio_count < 6) return calibrate(ratio);
    return loose_ok ? kPass : kFail;
}

int ShadowVerifier::calibrate(float ratio) {
    ratio_samples[ratio_count % 3] = ratio;
    ++ratio_count;
    if (ratio_count >= 3) {
        const float m = (ratio_samples[0] + ratio_samples[1] + ratio_samples[2]) / 3.0f;
        bool steady = true;
        for (float s : ratio_samples) steady = steady && std::fabs(s / m - 1.0f) < 0.1f;
        if (steady) {
            float g = gain / m;
            gain = g < 0.25f ? 0.25f : (g > 4.0f ? 4.0f : g);
            calibrated = true;
            fail_streak = 0;
        }
    }
    return kNone;
}

void ShadowVerifier::revert(std::string reason) {
    message = std::move(reason);
    passes_needed = passes_needed * 2 > 16 ? 16 : passes_needed * 2;
    trusted = false;
    fail_streak = 0;
    pass_streak = 0;
    ++reverts;
}

void ShadowVerifier::pause(std::string reason) { revert(std::move(reason)); }

}  // namespace gba
