// Self-check of the sound driver's native re-render against the hardware mix.
//
// ShadowSelfCheck measures: over one-second windows (65536 samples) it follows
// the level envelopes of the two hardware FIFOs and of the re-render's
// canonical right and left mix, and answers their best correlation over a
// short range of lags and their level ratio. ShadowVerifier judges: it turns
// each window into a pass or a fail, calibrates the re-render's gain once, and
// keeps the `trusted` state that lets the sound unit play the re-render. Trust
// comes with the first pass, goes after three net failures, and each loss
// doubles the passes in a row needed to win it back (up to 16).
//
// Runs on the thread that runs the guest; nothing here locks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gba {

struct ShadowSelfCheck {
    float env[4] = {};  // followers of |fifo A|, |fifo B|, |canonical right|, |canonical left|
    std::vector<float> hist_a, hist_b, hist_r, hist_l;  // one entry per 64 pushes
    std::uint32_t decimator = 0;                         // pushes since the last history entry

    // Feeds one sample of each signal (-1..1). True when a window completed
    // with a usable measurement; only then are `corr` and `ratio` written.
    bool push(float a, float b, float c, float d, float& corr, float& ratio);

    // Envelope entries per window, and the hardware level below which a
    // window is discarded as silence.
    static constexpr std::size_t kWindowEntries = 1024;
    static constexpr double kSilence = 0.002;

private:
    void clear_histories();
};

struct ShadowVerifier {
    ShadowSelfCheck check;
    std::uint32_t fail_streak = 0;   // net failing windows while trusted
    float gain = 1.0f;               // level calibration the re-render applies to every voice
    bool calibrated = false;
    float ratio_samples[3] = {};     // ratios recorded for calibration, slot = ratio_count % 3
    std::uint32_t ratio_count = 0;
    bool trusted = false;
    std::uint32_t passes_needed = 1;  // passing windows in a row needed to become trusted
    std::uint32_t pass_streak = 0;
    std::uint64_t reverts = 0;
    std::string message;              // the last divergence message; the re-render takes it
    bool corr_only_fail = false;      // the last verdict failed on correlation alone

    enum Verdict : int { kNone = 0, kPass = 1, kFail = 2 };

    // One output sample of each signal; answers kNone, kPass or kFail.
    int judge(float fifo_a, float fifo_b, float canon_r, float canon_l);

    // The verdict on one completed window, with the trust and calibration
    // changes it brings; judge calls it whenever the check completes a window.
    int judge_window(float corr, float ratio);

    // Withdraws trust at once, as an automatic revert does, with `reason` as
    // the message.
    void pause(std::string reason);

private:
    int classify(float corr, float ratio);
    int calibrate(float ratio);
    void revert(std::string reason);
};

}  // namespace gba
