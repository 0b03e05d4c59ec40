// The drain: finished background compiles become active on the game thread.
#include "src/runtime/overlay/overlay_ready.h"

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
    const auto it = s.healed.find(e.key);
    if (it == s.healed.end()) return;
    HealedEntry& old = it->second;
    if (old.backend != HealBackend::tcc || old.crc != e.compiled.crc || !same_ram_code(old.ram, e.ram)) return;
    HealedEntry next = healed_entry(e.compiled);
    next.calls = old.calls;
    next.ram = old.ram;
    next.ram_counters = old.ram_counters;
    next.ram_stamp = old.ram_stamp;
    old = std::move(next);
    ++s.installs;  // the dispatch slots look the key up again
}

}  // namespace

void overlay_second_tier_frame(bool wanted) {
    OverlayService& s = overlay_service();
    if (!wanted || !s.active || !s.second_tier || s.second_tier_busy) return;
    if (s.adoption != OverlayAdoptionMode::immediate) return;
    if (++s.second_tier_frames < kSecondTierFirstFrame || s.second_tier_frames % kSecondTierPickFrames != 0) return;
    if (s.second_tier_taken.size() >= kSecondTierLimit) return;
    OverlayKey best = 0;
    const HealedEntry* hottest = nullptr;
    for (const auto& [key, e] : s.healed) {
        if (e.backend != HealBackend::tcc || e.calls < kSecondTierCalls || s.second_tier_taken.contains(key)) continue;
        if (e.ram != nullptr && !ram_code_live(*e.ram)) continue;  // built from what RAM holds now
        if (hottest == nullptr || e.calls > hottest->calls) {
            best = key;
            hottest = &e;
        }
    }
    if (hottest == nullptr) return;
    OverlayWorkItem item;
    item.pc = hottest->pc;
    item.thumb = hottest->thumb;
    if (!(hottest->ram != nullptr ? overlay_ram_image(&item) : overlay_rom_or_bios_image(&item))) {
        s.second_tier_taken.insert(best);
        return;
    }
    {
        std::lock_guard lock(s.work_mtx);
        // First-tier requests go first: a miss costs more than tcc's code.
        if (!s.work.empty() || s.stop.load()) return;
        s.second_tier_work = std::move(item);
    }
    s.second_tier_taken.insert(best);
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
