#include "src/runtime/host/present_health.h"

#include <algorithm>
#include <cstdio>

#include "src/platform/env.h"
#include "src/platform/files.h"
#include "src/runtime/host/host_present_seams.h"
#include "src/runtime/host/host_window_backend.h"
#include "src/platform/log.h"

namespace korvane {
namespace {

constexpr u64 kLateUs = 25000;
constexpr u64 kHitchUs = 100000;
constexpr u64 kDroppedGapUs = 2000000;
constexpr u32 kMaxHitchLines = 20;

// ticks x 1000000 / frequency without overflowing for long stalls.
u64 ticks_to_us(u64 ticks, u64 frequency) {
    if (frequency == 0) return 0;
    return ticks / frequency * 1000000 + ticks % frequency * 1000000 / frequency;
}

u32 saturate_u32(u64 v) { return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<u32>(v); }

using ull = unsigned long long;

// Whether the resampling bridge feeds the device, and its two loss counters
// (frames), read as a pair under the bridge's lock.
bool read_bridge_losses(HostWindow::Backend& b, u64* dry, u64* dropped) {
    if (b.direct_queue || b.audio_mutex == nullptr) return false;
    SDL_LockMutex(b.audio_mutex);
    const bool ready = b.audio_bridge_ready;
    *dry = b.audio_bridge.underruns;
    *dropped = b.audio_bridge.overflow_drops;
    SDL_UnlockMutex(b.audio_mutex);
    return ready;
}

void add_if_grown(u64& sum, u64 now, u64 before) {
    if (now >= before) sum += now - before;
}

}  // namespace

void note_present_for_health(HostWindow::Backend* b) {
    SessionHealth& h = b->health;
    const u64 now = host_performance_counter();
    const u64 frequency = host_performance_frequency();

    if (const u64 g = h.pending_gap_us; g != 0) {
        h.pending_gap_us = 0;
        if (g > kLateUs) {
            ++h.late_presents;
            if (g > kHitchUs) {
                ++h.hitches;
                if (h.hitch_lines < kMaxHitchLines) {
                    ++h.hitch_lines;
                    const double into = frequency ? static_cast<double>(h.pending_gap_counter - h.session_start_counter) /
                                                        static_cast<double>(frequency)
                                                  : 0.0;
                    korvane::platform::log_line(
                        korvane::platform::LogCategory::kHostWindow, korvane::platform::LogLevel::kInfo,
                        "hitch %.1f ms at frame %llu, %.1f s into the session\n", static_cast<double>(g) / 1000.0,
                        static_cast<ull>(h.pending_gap_frame), into);
                }
            }
        }
        h.max_gap_us = std::max(h.max_gap_us, g);
    }

    const bool has_gap = h.last_present_counter != 0;
    const u64 gap = has_gap ? ticks_to_us(now - h.last_present_counter, frequency) : 0;
    if (has_gap && gap < kDroppedGapUs) {
        h.pending_gap_us = gap;
        h.pending_gap_counter = now;
        h.pending_gap_frame = h.presents;
    }
    if (h.session_start_counter == 0) h.session_start_counter = now;

    u64 dry = 0, dropped = 0;
    if (read_bridge_losses(*b, &dry, &dropped)) {
        // Sound lost across a long gap is the gap's doing, not the session's.
        if (has_gap && gap <= kHitchUs) {
            add_if_grown(h.audio_dry_frames, dry, h.last_audio_dry);
            add_if_grown(h.audio_dropped_frames, dropped, h.last_audio_dropped);
        }
        h.last_audio_dry = dry;
        h.last_audio_dropped = dropped;
    }

    ++h.presents;
    h.last_present_counter = now;
}

void log_session_health(HostWindow::Backend* b, const char* reason) {
    SessionHealth& h = b->health;
    if (h.pending_gap_us > kHitchUs) {
        korvane::platform::log_line(korvane::platform::LogCategory::kHostWindow, korvane::platform::LogLevel::kError,
                                    "%.1f ms before the last frame (%s), not counted\n",
                                    static_cast<double>(h.pending_gap_us) / 1000.0, reason);
    }
    h.pending_gap_us = 0;
    double dry_ms = 0.0, dropped_ms = 0.0;
    u64 dry = 0, dropped = 0;
    if (read_bridge_losses(*b, &dry, &dropped)) {
        const rab_config& c = b->audio_bridge.config;
        if (c.out_rate > 0) dry_ms = static_cast<double>(h.audio_dry_frames) * 1000.0 / c.out_rate;
        if (c.in_rate > 0) dropped_ms = static_cast<double>(h.audio_dropped_frames) * 1000.0 / c.in_rate;
    }
    korvane::platform::log_line(korvane::platform::LogCategory::kHostWindow, korvane::platform::LogLevel::kInfo,
                                "session_health (%s) frames=%llu late_frames=%llu hitches=%llu max_gap_ms=%.1f "
                                "audio_dry_ms=%.1f audio_dropped_ms=%.1f\n",
                                reason, static_cast<ull>(h.presents), static_cast<ull>(h.late_presents),
                                static_cast<ull>(h.hitches), static_cast<double>(h.max_gap_us) / 1000.0, dry_ms,
                                dropped_ms);
}

u32 cadence_percentile(std::vector<u32>& values, double q) {
    if (values.empty()) return 0;
    const auto at = static_cast<size_t>(static_cast<double>(values.size() - 1) * q);
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), values.end());
    return values[at];
}

void PresentCadence::record(u64 t0, u64 t1, bool fullscreen) {
    CadenceRecord r;
    r.start_counter = t0;
    r.fullscreen = fullscreen;
    if (frequency != 0) {
        r.block_us = saturate_u32(ticks_to_us(t1 - t0, frequency));
        r.gap_us = last_start != 0 ? saturate_u32(ticks_to_us(t0 - last_start, frequency)) : 0;
    }
    last_start = t0;
    u64 numerator = 0, denominator = 0;
    if (dwm_timing_query && !dwm_timing_query(&r.dwm_refresh, &numerator, &denominator)) r.dwm_refresh = 0;
    ring[count % kRing] = r;
    ++count;
    if (count % kSummaryEvery == 0) {
        korvane::platform::log_line(korvane::platform::LogCategory::kPlain, korvane::platform::LogLevel::kInfo, "%s",
                                    summary().c_str());
    }
}

std::string PresentCadence::summary() const {
    const u64 n = std::min<u64>(count, kSummaryEvery);
    std::vector<u32> blocks, gaps;
    blocks.reserve(n);
    gaps.reserve(n);
    u64 gap_sum = 0;
    int fullscreen_records = 0;
    int buckets[6] = {};
    int na = 0;
    bool have_previous = false;
    u64 previous = 0;
    for (u64 i = count - n; i < count; ++i) {
        const CadenceRecord& r = ring[i % kRing];
        blocks.push_back(r.block_us);
        if (r.gap_us != 0) {
            gaps.push_back(r.gap_us);
            gap_sum += r.gap_us;
        }
        if (r.fullscreen) ++fullscreen_records;
        if (r.dwm_refresh == 0) {
            ++na;
            have_previous = false;
            continue;
        }
        if (have_previous) ++buckets[std::min<u64>(r.dwm_refresh - previous, 5)];
        previous = r.dwm_refresh;
        have_previous = true;
    }
    const u32 max = blocks.empty() ? 0 : *std::max_element(blocks.begin(), blocks.end());
    const u32 p95 = cadence_percentile(blocks, 0.95);
    const u32 p50 = cadence_percentile(blocks, 0.5);
    const u32 gap_p50 = cadence_percentile(gaps, 0.5);
    double dwm_hz = 0.0;
    u64 refresh = 0, numerator = 0, denominator = 0;
    if (dwm_timing_query && dwm_timing_query(&refresh, &numerator, &denominator) && denominator != 0) {
        dwm_hz = static_cast<double>(numerator) / static_cast<double>(denominator);
    }
    const double fps = gap_sum ? static_cast<double>(gaps.size()) * 1000000.0 / static_cast<double>(gap_sum) : 0.0;
    char line[320];
    std::snprintf(line, sizeof line,
                  "[present-cadence] n=%llu fps=%.2f block_us p50=%u p95=%u max=%u gap_us p50=%u "
                  "rdel{0:%d 1:%d 2:%d 3:%d 4:%d 5+:%d na:%d} dwm_hz=%.2f fs=%d/%d\n",
                  static_cast<ull>(count), fps, p50, p95, max, gap_p50, buckets[0], buckets[1], buckets[2], buckets[3],
                  buckets[4], buckets[5], na, dwm_hz, fullscreen_records, static_cast<int>(n));
    return line;
}

std::string PresentCadence::csv() const {
    std::string out = "idx,t_ms,gap_us,block_us,dwm_refresh,rdelta,fullscreen\n";
    const u64 n = std::min<u64>(count, kRing);
    if (n == 0) return out;
    const u64 base = ring[(count - n) % kRing].start_counter;
    u64 previous_refresh = 0;  // the most recent non-zero count written; 0: none yet
    char line[128];
    for (u64 i = 0; i < n; ++i) {
        const u64 idx = count - n + i;
        const CadenceRecord& r = ring[idx % kRing];
        const double t_ms =
            frequency ? static_cast<double>(r.start_counter - base) * 1000.0 / static_cast<double>(frequency) : 0.0;
        long long rdelta = -1;
        if (r.dwm_refresh != 0) {
            if (previous_refresh != 0) rdelta = static_cast<long long>(r.dwm_refresh - previous_refresh);
            previous_refresh = r.dwm_refresh;
        }
        std::snprintf(line, sizeof line, "%llu,%.3f,%u,%u,%llu,%lld,%u\n", static_cast<ull>(idx), t_ms, r.gap_us,
                      r.block_us, static_cast<ull>(r.dwm_refresh), rdelta, r.fullscreen ? 1u : 0u);
        out += line;
    }
    return out;
}

void start_present_cadence(HostWindow::Backend& b) {
    PresentCadence& c = b.cadence;
    if (!platform::env_switch("KORVANE_PRESENT_CADENCE")) return;
    c.enabled = true;
    c.ring.assign(PresentCadence::kRing, CadenceRecord{});
    c.frequency = host_performance_frequency();
    const char* path = platform::env_raw("KORVANE_PRESENT_CADENCE_DUMP", platform::EnvEmpty::kIsUnset);
    c.dump_path = path ? path : "_present_cadence.csv";
    // The compositor's timing query exists only on Windows.
    c.dwm_timing_query = nullptr;
}

void present_timed(HostWindow::Backend& b) {
    const u64 t0 = host_performance_counter();
    SDL_RenderPresent(b.renderer);
    const bool fullscreen = b.fullscreen_mode != 0;
    const u64 t1 = host_performance_counter();
    b.cadence.record(t0, t1, fullscreen);
}

void finish_present_cadence(HostWindow::Backend& b) {
    const PresentCadence& c = b.cadence;
    if (!c.enabled || c.count == 0) return;
    const std::string text = c.csv();
    if (!platform::write_file_atomic(c.dump_path, text.data(), text.size(), nullptr)) {
        korvane::platform::log_line(korvane::platform::LogCategory::kPresentCadence,
                                    korvane::platform::LogLevel::kError, "cannot write %s\n", c.dump_path.c_str());
        return;
    }
    korvane::platform::log_line(korvane::platform::LogCategory::kPresentCadence, korvane::platform::LogLevel::kInfo,
                                "dumped %llu presents -> %s\n",
                                static_cast<ull>(std::min<u64>(c.count, PresentCadence::kRing)), c.dump_path.c_str());
}

}  // namespace korvane
