// The guest-PC sampler: a thread that samples the guest program counter every
// 250 µs into a histogram and prints the hottest addresses with the names of
// their functions, every few seconds on request and at exit.
//
// The sampler reads the guest thread's registers, clock and picture counters
// without a lock while the guest thread keeps writing them; the guest thread
// never waits for it. Every such read is a relaxed atomic load of a whole,
// naturally aligned word (see racy_load), so a sample sees either the old or
// the new value: a stale one only misplaces one sample or one header field.
// The histogram belongs to the sampler thread until it has been joined.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "machine/ppu/gba_ppu.h"
#include "src/platform/clock.h"
#include "src/platform/env.h"
#include "src/platform/log.h"
#include "src/runtime/core/runtime_arm.h"
#include "src/runtime/core/runtime_control.h"
#include "src/runtime/core/symbol_lookup.h"

std::atomic<bool> g_sampling{false};
std::thread g_sampler;
std::unordered_map<u32, u64> g_pc_hist = [] {
    std::unordered_map<u32, u64> hist;
    hist.max_load_factor(1.0f);
    return hist;
}();

namespace {

constexpr i64 kSampleIntervalNs = 250'000;
constexpr size_t kHottest = 30;

// A word another thread writes as a whole.
template <typename T>
T racy_load(const T& value) {
    return std::atomic_ref<T>(const_cast<T&>(value)).load(std::memory_order_relaxed);
}

bool sampler_enabled() {
    static const bool on = korvane::platform::env_switch("KORVANE_SAMPLE", korvane::platform::env_rule::any_value);
    return on;
}

// Seconds between live dumps; 0 = none.
i64 live_interval_seconds() {
    static const i64 seconds = [] {
        const char* text = korvane::platform::env_raw("KORVANE_SAMPLE_LIVE_SECONDS");
        const long long v = text != nullptr ? std::strtoll(text, nullptr, 10) : 0;
        return v > 0 ? static_cast<i64>(v) : i64{0};
    }();
    return seconds;
}

void stop_sampler() {
    g_sampling.exchange(false);
    if (g_sampler.joinable()) g_sampler.join();
    korvane::dump_sample_hist("exit");
}

}  // namespace

namespace korvane {

void start_sampler() {
    if (!sampler_enabled()) return;
    if (g_sampling.exchange(true)) return;
    g_sampler = std::thread(sampler_loop);
    std::atexit(stop_sampler);
}

void sampler_loop() {
    const i64 live_ns = live_interval_seconds() * 1'000'000'000;
    i64 next_live = live_ns > 0 ? korvane::platform::steady_ns() + live_ns : 0;
    while (g_sampling.load(std::memory_order_relaxed)) {
        ++g_pc_hist.try_emplace(racy_load(g_cpu.R[15]), 0).first->second;
        if (live_ns > 0 && korvane::platform::steady_ns() >= next_live) {
            dump_sample_hist("live");
            next_live = korvane::platform::steady_ns() + live_ns;
        }
        korvane::platform::sleep_ns(kSampleIntervalNs);
    }
}

void dump_sample_hist(const char* label) {
    if (g_pc_hist.empty()) return;
    std::vector<std::pair<u32, u64>> entries(g_pc_hist.begin(), g_pc_hist.end());
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    u64 total = 0;
    for (const auto& e : entries) total += e.second;
    if (total == 0) return;

    char ppu_text[64] = "";
    if (const gba::GbaPpu* ppu = racy_load(g_active_ppu)) {
        std::snprintf(ppu_text, sizeof(ppu_text), " ppu_frame=%llu vcount=%u",
                      static_cast<unsigned long long>(racy_load(ppu->frame_counter)), racy_load(ppu->line));
    }
    platform::log_line(platform::LogCategory::kSample, platform::LogLevel::kInfo,
                       "%s samples=%llu current_pc=0x%08X cpsr=0x%08X cycles=%llu%s\n", label,
                       static_cast<unsigned long long>(total), racy_load(g_cpu.R[15]), racy_load(g_cpu.cpsr),
                       static_cast<unsigned long long>(racy_load(g_runtime_cycles)), ppu_text);

    const size_t shown = std::min(entries.size(), kHottest);
    for (size_t i = 0; i < shown; ++i) {
        const auto [address, count] = entries[i];
        char suffix[96] = "";
        u32 offset = 0;
        if (const char* name = gba_symbol_lookup(address, &offset))
            std::snprintf(suffix, sizeof(suffix), " <%s+0x%X>", name, offset);
        platform::log_line(platform::LogCategory::kPlain, platform::LogLevel::kInfo, "  0x%08X%s  %5.2f%%  (%llu)\n",
                           address, suffix, 100.0 * static_cast<double>(count) / static_cast<double>(total),
                           static_cast<unsigned long long>(count));
    }
}

}  // namespace korvane
