// The drain: finished background compiles become active on the game thread.
#include "src/runtime/overlay/overlay_ready.h"

#include "machine/core/gba_bus.h"
#include "machine/core/gba_bus_peek.h"
#include "src/runtime/core/runtime_arm.h"
#include "src/runtime/core/runtime_control.h"
#include "src/runtime/overlay/overlay_service.h"

namespace korvane {
namespace {

bool same_ram_code(const std::shared_ptr<const RamCode>& a, const std::shared_ptr<const RamCode>& b) {
    if (a == nullptr || b == nullptr) return a == b;
    return a->ranges == b->ranges && a->bytes == b->bytes;
}

// A second-tier library takes the place of the entry it was built for while
// that entry is still the active one of its key (tcc's, of the same bytes),
// its call count kept, and for work-RAM code what it watches. A build that
// failed leaves tcc's library as it is; two in a row leave the second tier
// off for the rest of the start (a compiler that keeps failing would only
// cost time). (One may fail on a library of another build, which it
// deletes.)
void adopt_second_tier(OverlayService& s, const ReadyEntry& e) {
    s.second_tier_busy = false;
    if (!e.ok) {
        if (!s.stop.load() && ++s.second_tier_failures >= kSecondTierFailures) s.second_tier = false;
        return;
    }
    s.second_tier_failures = 0;
    if (s.adoption != OverlayAdoptionMode::immediate) return;
    const auto built_from = [&e](const HealedEntry& old) {
        return old.backend == HealBackend::tcc && old.crc == e.compiled.crc && same_ram_code(old.ram, e.ram);
    };
    // The key's active entry, or for work-RAM code one of its earlier
    // compiles (code that takes turns there).
    HealedEntry* found = nullptr;
    if (const auto it = s.healed.find(e.key); it != s.healed.end() && built_from(it->second)) found = &it->second;
    if (const auto versions = s.ram_versions.find(e.key); found == nullptr && versions != s.ram_versions.end()) {
        for (HealedEntry& version : versions->second) {
            if (built_from(version)) found = &version;
        }
    }
    if (found == nullptr) return;
    HealedEntry& old = *found;
    HealedEntry next = healed_entry(e.compiled);
    next.calls = old.calls;
    next.samples = old.samples;
    next.ram = old.ram;
    next.ram_counters = old.ram_counters;
    next.ram_stamp = old.ram_stamp;
    old = std::move(next);
    ++s.installs;  // the dispatch slots look the key up again
}

// A frame boundary that tells nothing: inside no entry's range.
constexpr u32 kNoSample = ~0u;

// Whether the instruction at pc is `b .`: always, or under a condition.
bool on_branch_to_itself(const gba::GbaBus& bus, u32 pc, bool thumb) {
    if (thumb) return gba::peek_guest_u16(bus, pc) == 0xE7FEu || (gba::peek_guest_u16(bus, pc) & 0xF0FFu) == 0xD0FEu;
    return (gba::peek_guest_u32(bus, pc) & 0x0FFFFFFFu) == 0x0AFFFFFEu;
}

// Credits each entry with the frame boundaries of the last look that found
// the guest inside its main range.
void credit_samples(OverlayService& s) {
    for (auto& [key, e] : s.healed) {
        for (const u32 at : s.second_tier_pcs) {
            const u32 pc = at & ~1u;
            if (((at & 1u) != 0) == e.thumb && pc >= e.pc && pc < e.end) ++e.samples;
        }
    }
}

// Whether `a` is worth building again before `b`: found running more often
// (a wider range when as often), else called more often.
bool hotter(const HealedEntry& a, const HealedEntry& b) {
    const bool a_sampled = a.samples >= kSecondTierSamples;
    const bool b_sampled = b.samples >= kSecondTierSamples;
    if (a_sampled != b_sampled) return a_sampled;
    if (a_sampled && a.samples != b.samples) return a.samples > b.samples;
    if (a_sampled) return a.end - a.pc > b.end - b.pc;
    return a.calls > b.calls;
}

}  // namespace

void overlay_second_tier_frame(bool wanted) {
    OverlayService& s = overlay_service();
    if (!wanted || !s.active || !s.second_tier || s.second_tier_busy) return;
    if (s.adoption != OverlayAdoptionMode::immediate) return;
    const u32 frame = s.second_tier_frames++;
    // A frame boundary tells where the guest works only after a frame that
    // held no wait: no idle loop skipped since the last one, the CPU not
    // halted, the guest outside the BIOS and not on a branch to itself.
    const bool waited = g_idle_skipped_cycles != s.second_tier_idle_cycles;
    s.second_tier_idle_cycles = g_idle_skipped_cycles;
    const gba::GbaBus* bus = active_bus();
    const u32 pc = g_cpu.R[15];
    const bool thumb = (g_cpu.cpsr & CPSR_T_BIT) != 0;
    const bool working = !waited && pc > 0x3FFFu && bus != nullptr && !bus->io.halted && !on_branch_to_itself(*bus, pc, thumb);
    s.second_tier_pcs[frame % kSecondTierPickFrames] = working ? pc | (thumb ? 1u : 0u) : kNoSample;
    if (s.second_tier_frames % kSecondTierPickFrames != 0) return;
    credit_samples(s);
    if (s.second_tier_frames < kSecondTierFirstFrame) return;
    if (s.second_tier_taken.size() >= kSecondTierLimit) return;
    OverlayKey best = 0;
    const HealedEntry* hottest = nullptr;
    for (const auto& [key, e] : s.healed) {
        if (e.backend != HealBackend::tcc || s.second_tier_taken.contains({key, e.crc})) continue;
        if (e.calls < kSecondTierCalls && e.samples < kSecondTierSamples) continue;
        if (e.ram != nullptr && !ram_code_live(*e.ram)) continue;  // built from what RAM holds now
        if (hottest == nullptr || hotter(e, *hottest)) {
            best = key;
            hottest = &e;
        }
    }
    if (hottest == nullptr) return;
    OverlayWorkItem item;
    item.pc = hottest->pc;
    item.thumb = hottest->thumb;
    if (!(hottest->ram != nullptr ? overlay_ram_image(&item) : overlay_rom_or_bios_image(&item))) {
        s.second_tier_taken.insert({best, hottest->crc});
        return;
    }
    {
        std::lock_guard lock(s.work_mtx);
        // First-tier requests go first: a miss costs more than tcc's code.
        if (!s.work.empty() || s.stop.load()) return;
        s.second_tier_work = std::move(item);
    }
    s.second_tier_taken.insert({best, hottest->crc});
    s.second_tier_busy = true;
    s.second_tier_cv.notify_one();
}

void overlay_drain_ready() {
    OverlayService& s = overlay_service();
    if (s.ready_pending.load(std::memory_order_acquire) == 0) return;
    std::deque<ReadyEntry> taken;
    {
        std::lock_guard lock(s.ready_mtx);
        taken.swap(s.ready);
        s.ready_pending.store(0);
    }
    for (ReadyEntry& e : taken) {
        if (e.second_tier) {
            adopt_second_tier(s, e);
            continue;
        }
        s.inflight.erase(e.key);
        if (!e.ok) {
            s.failed.insert(e.key);
            continue;
        }
        note_found_entries(e.compiled);
        switch (s.adoption) {
        case OverlayAdoptionMode::immediate:
            install_healed(e.key, e.compiled);
            break;
        case OverlayAdoptionMode::parked:
            s.parked[e.key] = std::move(e.compiled);
            break;
        case OverlayAdoptionMode::replay_controlled:
            // Only replay control makes keys active, so a playback's active
            // set never depends on how long the compiler took.
            s.pool[e.key] = healed_entry(e.compiled);
            break;
        }
    }
}

u64 overlay_game_thread_compile_ns() { return overlay_service().game_thread_compile_ns.load(); }

}  // namespace korvane
