// Sound unit: the enhanced mix, where a native renderer takes the Direct Sound
// FIFOs' place slot by slot.
//
// Exactly one source steers it: the game layer's native mixer when the runner
// handed one over (external_source), otherwise the built-in re-render of the
// detected sound driver (Mp2kShadow), which renders only at 65536 Hz and
// plays only while its self-check trusts it. A declined slot plays the FIFOs.
#include <cstdio>
#include <cstring>
#include <string>

#include "machine/audio/gba_audio.h"
#include "src/platform/env.h"
#include "src/platform/log.h"

namespace gba {
namespace {

constexpr u32 kShadowRateHz = 65536;

// A re-render sample in FIFO units: the shadow mixes to about -1..1 where a
// FIFO sample is -128..127 before the Direct Sound volume factor.
constexpr float kShadowToFifo = 512.0f;

void say(const char* line) {
    korvane::platform::log_line(korvane::platform::LogCategory::kPlain, korvane::platform::LogLevel::kInfo, "%s", line);
}

}  // namespace

void GbaAudio::configure_shadow(const std::vector<Mp2kSig>& sigs, const u8* rom, size_t rom_size,
                                const u8* ewram, size_t ewram_size, const u8* iwram, size_t iwram_size,
                                bool default_on) {
    shadow_view = MemView{rom, rom_size, ewram, ewram_size, iwram, iwram_size};
    shadow_sigs = sigs;
    shadow.init(sigs);
    shadow_clock = 0;

    const bool source = external_source != nullptr || shadow.hook_count != 0;
    if (const char* setting = korvane::platform::env_raw("KORVANE_AUDIO_SHADOW")) {
        enhanced_enabled = std::strcmp(setting, "0") != 0 && source;
    } else {
        enhanced_enabled = source && default_on;
    }
    if (enhanced_enabled && external_source == nullptr)
        say("[audio] MP2K shadow mixer ARMED (verified-enhancement; reverts to hardware mix on divergence)\n");
}

void GbaAudio::set_shadow_enabled(bool on) {
    char line[96];
    if (external_source != nullptr) {
        if (enhanced_enabled == on) return;
        if (on) external_source->reset();
        enhanced_enabled = on;
        std::snprintf(line, sizeof line, "[audio] native game mixer %s by the player\n", on ? "ON" : "off");
        say(line);
        return;
    }
    if (shadow.hook_count == 0 || enhanced_enabled == on) return;
    if (on) {
        shadow = Mp2kShadow{};
        shadow.init(shadow_sigs);
        shadow_clock = 0;
    }
    enhanced_enabled = on;
    std::snprintf(line, sizeof line, "[audio] MP2K shadow mixer %s by the player\n", on ? "ARMED" : "off");
    say(line);
}

size_t GbaAudio::shadow_hook_pcs(u32* out, size_t max) const {
    if (external_source != nullptr) return external_source->hook_pcs(out, max);
    if (shadow.hook_count == 0 || shadow_sigs.empty() || out == nullptr) return 0;
    size_t n = 0;
    for (const Mp2kSig& sig : shadow_sigs) {
        if (n == max) break;
        out[n++] = sig.sound_main_ram & ~1u;
    }
    return n;
}

void GbaAudio::shadow_driver_tick(u32 pc, bool thumb) {
    if (external_source != nullptr) {
        external_source->on_hook(pc, thumb, shadow_view);
        return;
    }
    if (!enhanced_enabled || kSlotClockHz / cycles_per_sample != kShadowRateHz) return;
    shadow.frame_hook(shadow_view, shadow_clock, pc | (thumb ? 1u : 0u));
}

void GbaAudio::log_shadow_summary(const char* tag) const {
    if (external_source != nullptr) {
        external_source->log_summary(tag);
        return;
    }
    if (shadow.hook_count == 0 || shadow_slots == 0) return;
    const double rate = static_cast<double>(kSlotClockHz / cycles_per_sample);
    korvane::platform::log_line(
        korvane::platform::LogCategory::kPlain, korvane::platform::LogLevel::kInfo,
        "[audio] MP2K shadow (%s): live %.1f%% of %.1f s, driver ticks %llu (stale %llu), reverts %llu, "
        "unsupported waves %llu\n",
        tag, 100.0 * static_cast<double>(shadow_live_slots) / static_cast<double>(shadow_slots),
        static_cast<double>(shadow_slots) / rate, static_cast<unsigned long long>(shadow.driver_ticks),
        static_cast<unsigned long long>(shadow.stale_ticks), static_cast<unsigned long long>(shadow.verifier.reverts),
        static_cast<unsigned long long>(shadow.unsupported_waves));
}

bool GbaAudio::enhanced_slot_sample(u32 slot, float& a, float& b) {
    const u32 rate = kSlotClockHz / cycles_per_sample;
    if (external_source != nullptr) return external_source->render(rate, a, b);
    if (rate != kShadowRateHz) return false;

    float out_l = 0.0f;
    float out_r = 0.0f;
    shadow.render(shadow_view, fifo_a.slot_samples[slot], fifo_b.slot_samples[slot], out_l, out_r, shadow_status_);
    if (!shadow_status_.empty()) {
        korvane::platform::log_line(korvane::platform::LogCategory::kPlain, korvane::platform::LogLevel::kInfo,
                                    "[audio] MP2K shadow DEGRADED: %s\n", shadow_status_.c_str());
    }
    ++shadow_clock;
    ++shadow_slots;
    if (!shadow.enabled || !shadow.live || !shadow.verifier.trusted) return false;
    ++shadow_live_slots;
    a = out_r * kShadowToFifo;  // FIFO A carries the right channel
    b = out_l * kShadowToFifo;
    return true;
}

}  // namespace gba
