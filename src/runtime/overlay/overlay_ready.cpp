// The drain: finished background compiles become active on the game thread.
#include "src/runtime/overlay/overlay_ready.h"

#include "src/runtime/overlay/overlay_service.h"

namespace korvane {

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
