// The drain: finished background compiles become active on the game thread.
#include "src/runtime/overlay/overlay_ready.h"

#include <algorithm>
#include <vector>

#include "src/runtime/core/runtime_work_samples.h"
#include "src/runtime/overlay/overlay_service.h"

namespace korvane {
namespace {

bool same_ram_code(const std::shared_ptr<const RamCode>& a, const std::shared_ptr<const RamCode>& b) {
    if (a == nullptr || b == nullptr) return a == b;
    return a->ranges == b->ranges && a->bytes == b->bytes && a->immediates == b->immediates;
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

// Credits each entry with the work samples taken since the last look that
// lie in its main range (the samples sorted, each entry's counted by two
// searches).
void credit_samples(OverlayService& s) {
    const u64 taken = g_work_samples.taken;
    const u64 from = std::max(s.second_tier_sampled_to, taken > kWorkSamples ? taken - kWorkSamples : 0);
    s.second_tier_sampled_to = taken;
    if (from == taken) return;
    std::vector<u32> pcs;
    pcs.reserve(taken - from);
    for (u64 i = from; i < taken; ++i) pcs.push_back(g_work_samples.pcs[i % kWorkSamples]);
    std::sort(pcs.begin(), pcs.end());
    s.second_tier_samples += taken - from;
    for (auto& [key, e] : s.healed) {
        // Thumb samples have bit 0 set: [pc | 1, end | 1) holds them.
        const u32 bit = e.thumb ? 1u : 0u;
        const auto first = std::lower_bound(pcs.begin(), pcs.end(), e.pc | bit);
        const auto last = std::lower_bound(first, pcs.end(), e.end | bit);
        for (auto at = first; at != last; ++at) e.samples += (*at & 1u) == bit ? 1u : 0u;
    }
}

// Whether the guest was found in `e` often enough to build it again: at
// least kSecondTierSamples times and at least a kSecondTierShare-th of the
// samples taken while the second tier looked.
bool sampled_enough(const OverlayService& s, const HealedEntry& e) {
    return e.samples >= kSecondTierSamples && u64{e.samples} * kSecondTierShare >= s.second_tier_samples;
}

// Whether `a` is worth building again before `b`: found running more often
// (a wider range when as often), else called more often.
bool hotter(const OverlayService& s, const HealedEntry& a, const HealedEntry& b) {
    const bool a_sampled = sampled_enough(s, a);
    const bool b_sampled = sampled_enough(s, b);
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
    ++s.second_tier_frames;
    if (s.second_tier_frames % kSecondTierPickFrames != 0) return;
    credit_samples(s);
    if (s.second_tier_frames < kSecondTierFirstFrame) return;
    if (s.second_tier_taken.size() >= kSecondTierLimit) return;
    OverlayKey best = 0;
    const HealedEntry* hottest = nullptr;
    for (const auto& [key, e] : s.healed) {
        if (e.backend != HealBackend::tcc || s.second_tier_taken.contains({key, e.crc})) continue;
        if (e.calls < kSecondTierCalls && !sampled_enough(s, e)) continue;
        if (e.ram != nullptr && !ram_code_live(*e.ram)) continue;  // built from what RAM holds now
        if (hottest == nullptr || hotter(s, e, *hottest)) {
            best = key;
            hottest = &e;
        }
    }
    if (hottest == nullptr) return;
    OverlayWorkItem item;
    item.pc = hottest->pc;
    item.thumb = hottest->thumb;
    if (!(hottest->ram != nullptr ? overlay_ram_image(&item, hottest->ram->immediates)
                                  : overlay_rom_or_bios_image(&item))) {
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
