// How smoothly the window puts frames on screen. Session health is always
// on: every present is timed against the previous one, long gaps and the
// sound lost meanwhile are counted, and one summary line is printed when the
// program goes to the background and when the window closes. The cadence
// recorder (KORVANE_PRESENT_CADENCE) times the hand-over to the display,
// keeps every present in a ring, prints percentiles every 360 presents and
// writes the ring to a CSV file when the window closes. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "src/platform/types.h"
#include "src/runtime/host/host_window.h"

namespace korvane {

// Session-health counters; gaps are in microseconds of the performance
// counter. A gap is judged one present late, so the last gap of a session
// (the pause before quitting or going to the background) is never counted.
struct SessionHealth {
    u64 presents = 0;
    u64 late_presents = 0;  // judged gaps over 25 ms
    u64 hitches = 0;        // judged gaps over 100 ms
    u64 max_gap_us = 0;
    u64 last_present_counter = 0;  // 0: none (also after a stay in the background)
    u64 session_start_counter = 0;
    u32 hitch_lines = 0;  // at most 20 printed
    u64 pending_gap_us = 0;  // measured at the latest present, not yet judged; 0: none
    u64 pending_gap_frame = 0;
    u64 pending_gap_counter = 0;
    u64 last_audio_dry = 0;  // the bridge's counters at the previous present
    u64 last_audio_dropped = 0;
    u64 audio_dry_frames = 0;  // summed over presents ending a gap of at most 100 ms
    u64 audio_dropped_frames = 0;
};

struct CadenceRecord {
    u64 start_counter = 0;  // just before the present call
    u64 dwm_refresh = 0;    // the compositor's refresh count after it; 0: unknown
    u32 block_us = 0;       // spent inside the present call
    u32 gap_us = 0;         // from the previous present's start; 0 for the first
    bool fullscreen = false;
};

// The compositor's refresh count and rate (numerator, denominator); false
// when it cannot say. No compositor on this platform answers.
using CompositorTimingQuery = bool (*)(u64* refresh_count, u64* rate_numerator, u64* rate_denominator);

struct PresentCadence {
    static constexpr size_t kRing = 16384;
    static constexpr u64 kSummaryEvery = 360;

    bool enabled = false;
    std::vector<CadenceRecord> ring;  // allocated once when recording starts
    u64 count = 0;
    u64 frequency = 0;
    u64 last_start = 0;  // 0: none
    std::string dump_path;
    CompositorTimingQuery dwm_timing_query = nullptr;

    // Stores one present that ran from counter t0 to t1 and prints the
    // summary line every 360 presents.
    void record(u64 t0, u64 t1, bool fullscreen);
    // The "[present-cadence] n=..." line over the last min(count, 360) records.
    std::string summary() const;
    // The CSV of the ring, oldest present first.
    std::string csv() const;
};

// Counts one present: judges the gap measured at the previous present and
// measures the new one. Called once per presented frame before the upload.
void note_present_for_health(HostWindow::Backend* b);
// Prints the health summary tagged `reason` ("background", "exit") and drops
// the gap before the last frame.
void log_session_health(HostWindow::Backend* b, const char* reason);

// The recorder's parts of the window: set-up when it opens (only with the
// switch on), the timed present, and the dump when it closes.
void start_present_cadence(HostWindow::Backend& b);
void present_timed(HostWindow::Backend& b);
void finish_present_cadence(HostWindow::Backend& b);

// Element truncate((size - 1) x q) of the values in ascending order; 0 for
// none. Reorders `values`.
u32 cadence_percentile(std::vector<u32>& values, double q);

}  // namespace korvane
