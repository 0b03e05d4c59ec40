// Dispatch into an active overlay, on the dispatcher's path after the static
// tables. Alone in its file so that tests can put their own in its place.
#include "src/runtime/overlay/overlay_loader.h"
#include "src/runtime/overlay/overlay_service.h"

extern "C" int overlay_try_dispatch(u32 pc, int thumb) {
    korvane::OverlayService& s = korvane::overlay_service();
    if (!s.active) return 0;
    const auto it = s.healed.find(korvane::overlay_key(pc, thumb != 0));
    if (it == s.healed.end()) return 0;
    korvane::HealedEntry& e = it->second;
    if (e.fn == nullptr || (!e.ram_ranges.empty() && !korvane::overlay_entry_runnable(e))) return 0;
    ++e.calls;
    ++s.native_calls_total;
    e.fn();
    return 1;
}
